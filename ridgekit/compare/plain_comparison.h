// The plain reference of the template comparison: each template made
// ready from its input on every call, the cylinders compared cell by cell,
// every local pair sorted, every compatibility worked out from both sides.
// Slow on purpose; the prepared comparison must give exactly its result.
#pragma once

#include <cstdint>

#include "compare/cylinder.h"
#include "compare/match_minutiae.h"
#include "compare/match_parameters.h"

namespace ridgekit::compare {

// The similarity of two templates, 0..1 (0 when either has no resolution).
float ComparePlain(const MatchTables& tables, const MatchInput& a, const MatchInput& b);

// The cylinders' similarity counted cell by cell.
std::uint32_t CylinderSimilarityByCells(const Cylinder& a, const Cylinder& b,
                                        int minMatchableCells);

}  // namespace ridgekit::compare
