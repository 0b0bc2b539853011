// The local structure of each minutia: its cylinder code. Around a minutia,
// turned with it, 8 x 8 cells of 2R/8 pixels and 6 sections of direction;
// a cell of section k holds a 1 when the neighbours near its centre, turned
// by about section k's angle from the minutia, contribute more than mu_Psi
// (the bit-vector cylinders of Cappelli, Ferrara and Maltoni 2010). A cell
// is valid when it lies within R of the minutia and within Omega of the
// convex hull of the template's minutiae: the finger may go on where the
// hull ends, so what a cell there does not see is not held against it.
#pragma once

#include <cstdint>
#include <vector>

#include "compare/match_minutiae.h"
#include "compare/match_parameters.h"

namespace ridgekit::compare {

struct Cylinder {
  std::uint64_t sections[kSections];  // bit (i * 8 + j) of word k: cell (i, j) of section k
  std::uint64_t valid;                // the valid cells, the same in every section
};

// A minutia of a template with its cylinder. Only minutiae whose cylinder
// is usable (enough valid cells, enough neighbours) are compared; the
// others still shape their neighbours' cylinders.
struct LocalStructure {
  Cylinder cylinder;
  float x;
  float y;
  std::uint8_t direction;
  std::uint8_t quality;
};

// The convex hull of the minutiae, counter-clockwise (y upwards), no three
// on a line; a single point or a segment for fewer distinct points.
struct Hull {
  std::vector<float> x;
  std::vector<float> y;
  float left = 0, right = 0, top = 0, bottom = 0;  // the bounds of x and y
};
void MinutiaeHull(const std::vector<MatchMinutia>& minutiae, Hull& hull);
// Whether (x, y) lies within margin of the hull (inside it included).
bool NearHull(const Hull& hull, float x, float y, float margin);
// The same, edge by edge without shortcuts: the plain form NearHull answers as.
bool NearHullReference(const Hull& hull, float x, float y, float margin);

// The cylinder of minutiae[centre]; false when it is not usable.
bool BuildCylinder(const MatchTables& tables, const std::vector<MatchMinutia>& minutiae,
                   const Hull& hull, std::size_t centre, Cylinder& cylinder);
// The same cylinder, cell by cell from the tables and NearHullReference: the
// plain form BuildCylinder gives bit for bit.
bool BuildCylinderReference(const MatchTables& tables, const std::vector<MatchMinutia>& minutiae,
                            const Hull& hull, std::size_t centre, Cylinder& cylinder);

// The usable local structures of a template, in order of direction (of
// equal directions, in the minutiae's order).
void BuildLocalStructures(const MatchTables& tables, const std::vector<MatchMinutia>& minutiae,
                          std::vector<LocalStructure>& structures);

}  // namespace ridgekit::compare
