/*
 * Holds the feature code's encoder and decoder against a byte-by-byte scramble written here, and
 * tests the writer of primary codes on its own. PlainCode makes a reproducible plain block. From
 * there a test either lets EncodeFeatureCode scramble it, or uses Scramble when the plain values
 * are ones the encoder refuses, such as a count of 3. Refusals are checked twice over, by result
 * code and by comparing the block with a copy taken before the call.
 */
#include "extract/feature_code.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

namespace ridgekit {
namespace {

using Block = std::array<std::uint8_t, kCodeSize>;

// A plain code with n triples in range and noise in the bytes that hold no field.
Block PlainCode(int n, unsigned seed = 1) {
  // The standard fixes the output of mt19937 for a given seed, so a failing block can be produced
  // again on another machine.
  std::mt19937 random(seed);
  Block block{};
  for (auto& b : block) b = static_cast<std::uint8_t>(random());
  block[0] = static_cast<std::uint8_t>(n);
  for (int i = 0; i < n; ++i) {
    // 1 + 0..221 gives 1..222, the whole range allowed in a 224 pixel window (size - 2).
    block[1 + 3 * i] = static_cast<std::uint8_t>(1 + random() % 222);
    block[2 + 3 * i] = static_cast<std::uint8_t>(1 + random() % 222);
    block[3 + 3 * i] = static_cast<std::uint8_t>(random() % 16);
  }
  return block;
}

// The scramble written out from its definition, so that a scrambled block can
// hold plain values that the encoder would refuse.
Block Scramble(Block block, std::uint32_t key) {
  // The shift runs 24, 16, 8, 0 over four bytes, so byte 0 meets the key's most significant byte
  // and byte 4 starts again with it.
  for (int i = 0; i < kCodeSize; ++i) block[i] ^= static_cast<std::uint8_t>(key >> (24 - 8 * (i % 4)));
  std::uint8_t parity = 0;
  // Parity is taken over the keyed bytes and before the position XOR. The order matters: the
  // numbers 0..254 XOR to 255, so taking it after the positions would invert every parity bit.
  for (int i = 0; i < 255; ++i) parity ^= block[i];
  block[255] = parity;
  for (int i = 0; i < kCodeSize; ++i) block[i] ^= static_cast<std::uint8_t>(i);
  return block;
}

TEST(FeatureCode, TheKeysDifferAndEncodingIsTheScrambleOfTheDefinition) {
  EXPECT_NE(PrimaryCodeKey, EnrolledCodeKey);
  for (std::uint32_t key : {PrimaryCodeKey, EnrolledCodeKey}) {
    Block block = PlainCode(12);
    const Block expected = Scramble(block, key);
    ASSERT_EQ(EncodeFeatureCode(block.data(), key, 224, 224), 0);
    EXPECT_EQ(block, expected);
  }
}

TEST(FeatureCode, DecodingGivesBackEveryPlainByte) {
  for (int n : {4, 17, 30}) {
    for (std::uint32_t key : {PrimaryCodeKey, EnrolledCodeKey}) {
      const Block plain = PlainCode(n, n);
      Block block = plain;
      ASSERT_EQ(EncodeFeatureCode(block.data(), key, 224, 224), 0);
      ASSERT_NE(block, plain);
      ASSERT_EQ(DecodeFeatureCode(block.data(), key, 224, 224), 0);
      // Byte 255 is left out because encoding overwrites it with the parity, so its plain value
      // does not come back.
      EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 255, block.begin())) << n;
    }
  }
}

TEST(FeatureCode, EveryFlippedBitIsCaughtAndLeavesTheBlockAlone) {
  Block good = PlainCode(20);
  ASSERT_EQ(EncodeFeatureCode(good.data(), PrimaryCodeKey, 224, 224), 0);
  // One flipped bit changes either the XOR of bytes 0..254 or the parity byte, never both, so all
  // 2048 positions must give -23.
  for (int bit = 0; bit < kCodeSize * 8; ++bit) {
    Block damaged = good;
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
    const Block before = damaged;
    ASSERT_EQ(DecodeFeatureCode(damaged.data(), PrimaryCodeKey, 224, 224), -23) << bit;
    ASSERT_EQ(damaged, before);
  }
}

TEST(FeatureCode, AnAllZeroBlockIsAMissingCode) {
  Block zero{};
  // Zeros would pass the parity test: the position XOR turns them into 0..255, and 0..254 XOR to
  // exactly the 255 in the last byte. Without the decoder's separate test for zeros, the key would
  // make the count 94 and the result -2101.
  EXPECT_EQ(DecodeFeatureCode(zero.data(), PrimaryCodeKey, 224, 224), -23);
  EXPECT_EQ(zero, Block{});
}

TEST(FeatureCode, EncodingRefusesFieldsOutOfRange) {
  struct Case {
    const char* what;
    int offset;  // byte to set in a 5-minutia plain code
    std::uint8_t value;
    ResultCode expected;
  };
  // Offsets 4, 5 and 6 are x, y and direction of the second triple, so the loop over the triples
  // has to get past the first one.
  const Case cases[] = {
      {"count 3", 0, 3, -1091},   {"count 31", 0, 31, -1091}, {"count 4", 0, 4, 0},
      {"count 0", 0, 0, -1091},   {"x 0", 4, 0, -1092},       {"x 223", 4, 223, -1092},
      {"x 1", 4, 1, 0},           {"x 222", 4, 222, 0},       {"y 0", 5, 0, -1093},
      {"y 223", 5, 223, -1093},   {"y 222", 5, 222, 0},       {"direction 16", 6, 16, -1094},
      {"direction 15", 6, 15, 0},
  };
  for (const Case& c : cases) {
    Block block = PlainCode(5);
    block[c.offset] = c.value;
    const Block before = block;
    EXPECT_EQ(EncodeFeatureCode(block.data(), PrimaryCodeKey, 224, 224), c.expected) << c.what;
    if (c.expected != 0) {
      EXPECT_EQ(block, before) << c.what;
    }
  }
  // Within a triple x is tested before y, and triples in list order.
  Block both = PlainCode(5);
  both[4] = 0;
  both[5] = 0;
  // Byte 9 is the direction of the third triple. It stays wrong in both calls, yet the second
  // triple's x and then its y are reported first.
  both[9] = 16;
  EXPECT_EQ(EncodeFeatureCode(both.data(), PrimaryCodeKey, 224, 224), -1092);
  both[4] = 7;
  EXPECT_EQ(EncodeFeatureCode(both.data(), PrimaryCodeKey, 224, 224), -1093);
}

TEST(FeatureCode, DecodingChecksRangesButNoLowerCount) {
  struct Case {
    const char* what;
    int offset;
    std::uint8_t value;
    ResultCode expected;
  };
  const Case cases[] = {
      {"count 0", 0, 0, 0},         {"count 3", 0, 3, 0},         {"count 31", 0, 31, -2101},
      {"x 223", 1, 223, -2102},     {"x 0", 1, 0, -2102},         {"y 223", 2, 223, -2103},
      {"y 0", 2, 0, -2103},         {"direction 16", 3, 16, -2104}, {"x 222", 1, 222, 0},
      {"y 1", 2, 1, 0},
  };
  for (const Case& c : cases) {
    Block plain = PlainCode(30);
    plain[c.offset] = c.value;
    // Scramble gives even a bad count or coordinate a valid parity, so the decoder gets as far as
    // its range checks.
    Block block = Scramble(plain, EnrolledCodeKey);
    const Block before = block;
    EXPECT_EQ(DecodeFeatureCode(block.data(), EnrolledCodeKey, 224, 224), c.expected) << c.what;
    if (c.expected != 0) {
      EXPECT_EQ(block, before) << c.what;
    } else {
      EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 255, block.begin())) << c.what;
    }
  }
}

TEST(FeatureCode, TheOtherKindsKeyPassesParityAndFailsOnlyOnRanges) {
  int refused = 0;
  for (unsigned seed = 1; seed <= 50; ++seed) {
    Block block = PlainCode(25, seed);
    ASSERT_EQ(EncodeFeatureCode(block.data(), PrimaryCodeKey, 224, 224), 0);
    const ResultCode result = DecodeFeatureCode(block.data(), EnrolledCodeKey, 224, 224);
    // Parity covers the keyed bytes, so it holds whichever key is used to decode. What gives the
    // wrong key away is the plain values: the count 25 comes out as 218, above the limit of 30.
    EXPECT_NE(result, -23);
    refused += result != 0;
  }
  EXPECT_GT(refused, 0);
}

TEST(WritePrimaryCode, WritesTriplesAndKindMarksOnly) {
  const std::uint8_t xs[] = {1, 222, 50, 60};
  const std::uint8_t ys[] = {222, 1, 70, 80};
  const std::uint8_t directions[] = {0, 15, 200, 3};  // directions are not tested here
  Block code{};
  ASSERT_EQ(WritePrimaryCode(code.data(), 4, xs, ys, directions, 224, 224), 0);
  Block expected{};
  expected[0] = 4;
  for (int i = 0; i < 4; ++i) {
    expected[1 + 3 * i] = xs[i];
    // Comparing whole blocks also shows that the unused triples and the parity byte stay zero; the
    // parity is left to the encoder.
    expected[2 + 3 * i] = ys[i];
    expected[3 + 3 * i] = directions[i];
  }
  expected[252] = 1;
  expected[254] = 2;
  EXPECT_EQ(code, expected);
}

TEST(WritePrimaryCode, RefusesCountsAndCoordinatesOutOfRange) {
  std::uint8_t xs[31], ys[31], directions[31] = {};
  for (int i = 0; i < 31; ++i) xs[i] = ys[i] = static_cast<std::uint8_t>(10 + i);
  Block code{};
  EXPECT_EQ(WritePrimaryCode(code.data(), 3, xs, ys, directions, 224, 224), -1261);
  EXPECT_EQ(WritePrimaryCode(code.data(), 31, xs, ys, directions, 224, 224), -1261);
  EXPECT_EQ(WritePrimaryCode(code.data(), 30, xs, ys, directions, 224, 224), 0);
  // 0 and 223 lie just outside 1..222. The bad value goes into the third of four points, so a
  // writer that stored points while checking them would leave the first two in the block.
  for (auto [which, value] : {std::pair{0, 0}, {0, 223}, {1, 0}, {1, 223}}) {
    std::uint8_t bx[4] = {10, 11, 12, 13}, by[4] = {10, 11, 12, 13};
    (which == 0 ? bx : by)[2] = static_cast<std::uint8_t>(value);
    Block untouched{};
    EXPECT_EQ(WritePrimaryCode(untouched.data(), 4, bx, by, directions, 224, 224), -1262);
    EXPECT_EQ(untouched, Block{});
  }
}

}  // namespace
}  // namespace ridgekit
