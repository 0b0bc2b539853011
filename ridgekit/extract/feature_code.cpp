#include "extract/feature_code.h"

#include <cstring>

namespace ridgekit {

namespace {

constexpr ResultCode kMissingOrDamaged = -23;

// Key byte K(i mod 4), most significant byte first.
std::uint8_t KeyByte(std::uint32_t key, int i) {
  return static_cast<std::uint8_t>(key >> (8 * (3 - (i & 3))));
}

// The block is worked on eight bytes at a time: a byte loop stays a byte loop
// at -O2, and FP_CodeMatch decodes two blocks on every call. A word holds the
// bytes in the block's order whatever the byte order of the machine, because
// the patterns are laid out as bytes too.
constexpr int kWordBytes = 8;
static_assert(kCodeSize % kWordBytes == 0 && kCodeParity == kCodeSize - 1,
              "the block is whole words, the parity byte last");
std::uint64_t LoadWord(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}
void StoreWord(std::uint8_t* bytes, std::uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

// The bytes f(0)..f(7) as a word.
template <typename ByteOf>
std::uint64_t PatternWord(ByteOf byteOf) {
  std::uint8_t bytes[kWordBytes];
  for (int k = 0; k < kWordBytes; ++k) bytes[k] = byteOf(k);
  return LoadWord(bytes);
}

void XorKey(std::uint8_t* block, std::uint32_t key) {
  // The key repeats every 4 bytes, so every word sees the same 8 key bytes.
  const std::uint64_t keyWord = PatternWord([key](int k) { return KeyByte(key, k); });
  for (int i = 0; i < kCodeSize; i += kWordBytes) StoreWord(block + i, LoadWord(block + i) ^ keyWord);
}

void XorPosition(std::uint8_t* block) {
  // Byte 8w + k is (8w) ^ k: k < 8 fills the bits 8w leaves clear.
  const std::uint64_t low = PatternWord([](int k) { return static_cast<std::uint8_t>(k); });
  constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
  for (int i = 0; i < kCodeSize; i += kWordBytes)
    StoreWord(block + i, LoadWord(block + i) ^ low ^ (static_cast<std::uint64_t>(i) * kEveryByte));
}

// The XOR of bytes 0..254: of every byte, the parity byte taken out again.
std::uint8_t Parity(const std::uint8_t* block) {
  std::uint64_t folded = 0;
  for (int i = 0; i < kCodeSize; i += kWordBytes) folded ^= LoadWord(block + i);
  folded ^= folded >> 32;
  folded ^= folded >> 16;
  folded ^= folded >> 8;
  return static_cast<std::uint8_t>(folded ^ block[kCodeParity]);
}

// First range failure among the triples of a plain block, as the code of the
// coordinate that failed (x, y, direction); kOk when all are in range.
ResultCode CheckTriples(const std::uint8_t* block, int count, std::int16_t width,
                        std::int16_t height, ResultCode xCode) {
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* t = block + kCodeTriples + 3 * i;
    if (t[0] == 0 || t[0] > width - 2) return xCode;
    if (t[1] == 0 || t[1] > height - 2) return static_cast<ResultCode>(xCode - 1);
    if (t[2] > 15) return static_cast<ResultCode>(xCode - 2);
  }
  return kOk;
}

}  // namespace

ResultCode WritePrimaryCode(std::uint8_t* code, std::int16_t count, const std::uint8_t* xs,
                            const std::uint8_t* ys, const std::uint8_t* directions,
                            std::int16_t width, std::int16_t height) {
  if (count < kMinCodeMinutiae || count > kMaxCodeMinutiae) return -1261;
  for (int i = 0; i < count; ++i) {
    if (xs[i] > width - 2) return -1262;
    if (ys[i] > height - 2 || xs[i] == 0 || ys[i] == 0) return -1262;
  }
  code[kCodeCount] = static_cast<std::uint8_t>(count);
  for (int i = 0; i < count; ++i) {
    code[kCodeTriples + 3 * i] = xs[i];
    code[kCodeTriples + 3 * i + 1] = ys[i];
    code[kCodeTriples + 3 * i + 2] = directions[i];
  }
  code[kCodeKindMarkB] = 2;
  code[kCodeKindMarkA] = 1;
  return kOk;
}

ResultCode EncodeFeatureCode(std::uint8_t* code, std::uint32_t key, std::int16_t width,
                             std::int16_t height) {
  const int count = code[kCodeCount];
  if (count < kMinCodeMinutiae || count > kMaxCodeMinutiae) return -1091;
  // -1092 x, -1093 y, -1094 direction.
  if (const ResultCode range = CheckTriples(code, count, width, height, -1092); range != kOk)
    return range;
  XorKey(code, key);
  code[kCodeParity] = Parity(code);
  XorPosition(code);
  return kOk;
}

ResultCode DecodeFeatureCode(std::uint8_t* code, std::uint32_t key, std::int16_t width,
                             std::int16_t height) {
  std::uint8_t any = 0;
  for (int i = 0; i < kCodeSize; ++i) any |= code[i];
  if (any == 0) return kMissingOrDamaged;

  std::uint8_t scratch[kCodeSize];
  std::memcpy(scratch, code, kCodeSize);
  XorPosition(scratch);
  if (Parity(scratch) != scratch[kCodeParity]) return kMissingOrDamaged;
  XorKey(scratch, key);

  const int count = scratch[kCodeCount];
  if (count > kMaxCodeMinutiae) return -2101;
  // -2102 x, -2103 y, -2104 direction.
  if (const ResultCode range = CheckTriples(scratch, count, width, height, -2102); range != kOk)
    return range;
  std::memcpy(code, scratch, kCodeSize);
  return kOk;
}

}  // namespace ridgekit
