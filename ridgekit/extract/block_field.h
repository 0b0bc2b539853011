// Block fields: one byte for every 8x8 block of an image, row-major. These are
// the block operations both of the first two extraction stages use: the ridge
// direction of every block, the mode filters that clean a direction field, and
// the foreground mask.
#pragma once

#include <cstdint>

#include "result_code.h"

namespace ridgekit {

// Cell values with a meaning of their own.
constexpr std::uint8_t kNoDirection = 255;  // background or border
constexpr std::uint8_t kForeground = 30;    // mask: foreground, no direction yet
constexpr int kForegroundThreshold = 12;    // mean absolute deviation of a ridge block

// Detection codes 0..7 (see the test table in block_field.cpp) are what
// BlockDirections finds; angle codes 1..8 are (code - 1) x 22.5 degrees
// counter-clockwise from the x axis and are what the binarisation and stage 3 use.
constexpr int kDetectionCodes = 8;
constexpr int kFourDirectionCodes = 4;

// Detection code of every interior block of a width x height image (a pixel's
// neighbours count by being non-zero; images up to 512 pixels wide); the
// border ring of the field gets 0 in its first and last rows and 2 in its
// first and last columns.
ResultCode BlockDirections(const std::uint8_t* image, int width, int height, int b,
                           std::uint8_t* field);

// Stage 1's coarse field: like BlockDirections, but with only the codes 0..3
// and only the 6x6 inner pixels of every block as centres.
ResultCode FourDirections(const std::uint8_t* image, int width, int height, int b,
                          std::uint8_t* field);

// Iterated 3x3 mode filter over detection codes: at least 4 and at most 7
// passes, stopping after a pass that changes fewer than 8 cells. A cell keeps
// its code unless another code is strictly more frequent. The final field is
// left in both fieldIn and fieldOut; fieldOut also gets the border ring.
ResultCode DirectionModeFilter(std::uint8_t* fieldIn, std::uint8_t* fieldOut, int width, int height,
                               int b);

// The same filter over four-direction codes, on a field given in cells: every
// value counts as its value modulo 4 (so 255 counts as 3) and keeps itself
// unless a code is strictly more frequent.
ResultCode FourCodeModeFilter(std::uint8_t* fieldIn, std::uint8_t* fieldOut, int columns, int rows);

// First and last cell rows 0, then first and last cell of every row 2.
void MarkFieldBorder(std::uint8_t* field, int columns, int rows);

// The border ring of a field: rowValue along the first and last cell rows,
// then columnValue in the first and last cell of every row.
void SetFieldBorder(std::uint8_t* field, int columns, int rows, std::uint8_t rowValue,
                    std::uint8_t columnValue);

// The mean absolute deviation of block (br, bc) of b x b pixels: the sum of
// |pixel - m| divided by b x b, m the block's mean, both divisions
// truncating. BlockDeviation takes an 8x8 block a few rows at a time (in
// SSE2 where the compiler targets it); the reference goes pixel by pixel.
int BlockDeviation(const std::uint8_t* image, int width, int b, int br, int bc);
int BlockDeviationReference(const std::uint8_t* image, int width, int b, int br, int bc);

// Foreground (30) and background (255) blocks by their mean absolute
// deviation, then filled: isolated cells follow their neighbours and the gaps
// of every row and column between its outermost foreground cells are closed.
// Cells that are already 255 stay background.
void ForegroundMask(const std::uint8_t* image, int width, int height, int b, std::uint8_t* mask,
                    int threshold);

// Detection codes to angle codes in place; other values stay.
void RenumberDirections(std::uint8_t* field, int cellCount);

// Sets every field cell to 255 whose mask cell is 255.
void ClearBackground(std::uint8_t* field, const std::uint8_t* mask, int cellCount);

struct FieldBox {
  int left;
  int top;
  int right;
  int bottom;
};

// Smallest and largest column and row of the cells below 255; with none, the
// box is (columns - 1, rows - 1, 0, 0).
FieldBox FieldBoundingBox(const std::uint8_t* field, int columns, int rows);

}  // namespace ridgekit
