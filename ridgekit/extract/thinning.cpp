#include "extract/thinning.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "extract/extraction_context.h"

namespace ridgekit {

namespace {

// The classification codes each pass deletes.
constexpr std::uint8_t kDeleteCodesA[] = {
    0,   3,   5,   6,   7,   12,  14,  15,  20,  24,  28,  30,  31,  48,  56,  60,
    62,  63,  65,  67,  80,  88,  96,  97,  99,  112, 120, 124, 126, 129, 131, 135,
    143, 159, 191, 192, 193, 195, 208, 216, 224, 225, 227, 240, 248, 252, 254};
constexpr std::uint8_t kDeleteCodesB[] = {
    0,   3,   5,   6,   7,   12,  13,  14,  15,  20,  22,  24,  28,  30,  48,  52,
    54,  56,  60,  62,  65,  80,  96,  112, 120, 129, 131, 133, 135, 141, 143, 192,
    193, 195, 199, 207, 224, 225, 227, 231, 239, 240, 241, 243, 248, 249, 251};

template <std::size_t N>
constexpr ThinningTable TableDeleting(const std::uint8_t (&codes)[N]) {
  ThinningTable table{};
  table.fill(1);
  for (std::uint8_t code : codes) table[code] = 0;
  return table;
}

void ClearEdges(std::uint8_t* image, int width, int height) {
  std::memset(image, 0, width);
  std::memset(image + (height - 1) * width, 0, width);
  for (int y = 0; y < height; ++y) {
    image[y * width] = 0;
    image[y * width + width - 1] = 0;
  }
}

inline int CodeAt(const std::uint8_t* image, int p, int width) {
  const std::uint8_t* up = image + p - width;
  const std::uint8_t* row = image + p;
  const std::uint8_t* down = image + p + width;
  return (up[-1] != 0) << 7 | (up[0] != 0) << 6 | (up[1] != 0) << 5 | (row[1] != 0) << 4 |
         (down[1] != 0) << 3 | (down[0] != 0) << 2 | (down[-1] != 0) << 1 | (row[-1] != 0);
}

using Word = std::uint64_t;

// The planes in the order of the classification code's bits, lowest first,
// and their complements; T is a 64-bit word or a vector of two.
template <class T>
struct Literals {
  T set[8];
  T clear[8];
};

template <class T>
[[gnu::always_inline]] inline Literals<T> LiteralsOf(T nw, T n, T ne, T e, T se, T s, T sw, T w) {
  Literals<T> l{{w, sw, s, se, e, ne, n, nw}, {}};
  for (int b = 0; b < 8; ++b) l.clear[b] = ~l.set[b];
  return l;
}

// Each table's 47 delete codes as a sum of products of the neighbour planes
// (l.set[b], bit b of the classification code) and their complements
// (l.clear[b]): 17 prime implicants of the codes a table, with the factors
// several of them share taken out once, about 62 ANDs and ORs a table. The
// tests check both against the tables code by code.
template <class T>
[[gnu::always_inline]] inline T DeletedA(const Literals<T>& l) {
  const T t0 = l.set[2] & l.clear[5] & l.clear[6] & l.clear[7];
  const T t1 = l.clear[0] & l.clear[1] & l.clear[2];
  const T t2 = l.set[0] & l.clear[3] & l.clear[4];
  const T t3 = l.set[2] & l.set[3] & l.set[4];
  const T t4 = t1 & l.clear[3];
  const T t5 = t2 & l.clear[2];
  const T t6 = l.clear[4] & l.clear[5] & l.clear[6];
  const T t7 = l.clear[0] & l.clear[1] & l.set[4];
  const T t8 = t3 & l.clear[0] & l.set[5];
  const T t9 = t5 & l.clear[5];
  const T t10 = t1 & l.set[4];
  const T t11 = l.set[0] & l.set[1];
  const T t12 = t4 & l.set[6];
  return (t4 & t6 & l.clear[7]) |
         (t9 & l.set[7]) |
         (t0 & t2) |
         (t0 & l.set[1] & l.clear[4]) |
         (t0 & l.clear[0] & l.set[3]) |
         (t0 & t7) |
         (t10 & l.set[5] & l.clear[7]) |
         (t11 & t3 & l.clear[6]) |
         (t5 & l.set[6]) |
         (t10 & l.set[6]) |
         (t8 & l.set[6]) |
         (t12 & l.set[5]) |
         (t7 & l.set[3] & l.clear[6] & l.clear[7]) |
         (t11 & t6 & l.set[2]) |
         (t12 & l.set[7]) |
         (t8 & l.clear[7]) |
         (t9 & l.set[1]);
}

template <class T>
[[gnu::always_inline]] inline T DeletedB(const Literals<T>& l) {
  const T t0 = l.clear[1] & l.clear[2] & l.clear[3] & l.set[6];
  const T t1 = l.clear[0] & l.clear[6] & l.clear[7];
  const T t2 = l.set[0] & l.clear[4] & l.clear[5];
  const T t3 = l.set[0] & l.set[6] & l.set[7];
  const T t4 = l.clear[2] & l.set[4] & l.set[5];
  const T t5 = t1 & l.clear[5];
  const T t6 = t3 & l.set[1] & l.clear[4];
  const T t7 = t4 & l.clear[0] & l.clear[1];
  const T t8 = l.clear[2] & l.clear[3];
  const T t9 = t2 & l.clear[6];
  const T t10 = t1 & l.set[4];
  const T t11 = t0 & l.clear[0];
  const T t12 = t5 & l.set[2];
  return (t5 & t8 & l.clear[1] & l.clear[4]) |
         (t9 & l.set[1] & l.clear[3]) |
         (t9 & l.set[2]) |
         (t10 & l.set[2]) |
         (t10 & l.clear[1] & l.set[3]) |
         (t0 & l.clear[4] & l.set[7]) |
         (t0 & t2) |
         (t11 & l.set[4] & l.clear[7]) |
         (t11 & l.set[5]) |
         (t6 & l.set[2]) |
         (t3 & t4) |
         (t7 & l.set[6]) |
         (t12 & l.set[1]) |
         (t6 & l.clear[3]) |
         (t7 & l.clear[7]) |
         (t12 & l.set[3]) |
         (t2 & t8 & l.set[7]);
}

// What a pass of the table deletes.
template <const ThinningTable& table, class T>
[[gnu::always_inline]] inline T Deleted(const Literals<T>& l) {
  static_assert(&table == &DeleteTableA || &table == &DeleteTableB);
  if constexpr (&table == &DeleteTableA) {
    return DeletedA(l);
  } else {
    return DeletedB(l);
  }
}

template <const ThinningTable& table>
Word Deleted(const NeighbourPlanes& p) {
  return Deleted<table>(LiteralsOf(p.nw, p.n, p.ne, p.e, p.se, p.s, p.sw, p.w));
}

constexpr int kRowWords = ThinningScratch::kRowWords;
using BitRow = Word[kRowWords];

// The row's pixels one to the left and one to the right of each pixel, at
// that pixel's bit.
inline Word WestOf(const BitRow& row, int k) {
  return row[k] << 1 | (k > 0 ? row[k - 1] >> 63 : 0);
}
inline Word EastOf(const BitRow& row, int k) {
  return row[k] >> 1 | (k + 1 < kRowWords ? row[k + 1] << 63 : 0);
}

// Which words of each row a pass looks at, or lost a pixel in: bit k of an
// entry stands for word k of that row.
struct WordSets {
  std::uint8_t words[ThinningScratch::kMaxSide] = {};
};
constexpr std::uint8_t kAllWords = (1u << kRowWords) - 1;

// Row centre after one pass of the table over the words of look, from the
// rows above and below as they were before the pass; examined holds the
// examined columns. Returns the words that lost a pixel.
template <const ThinningTable& table>
std::uint8_t PassOverRow(const BitRow& up, BitRow& centre, const BitRow& down,
                         const BitRow& examined, unsigned look) {
  Word after[kRowWords];
  std::uint8_t changed = 0;
  for (int k = 0; k < kRowWords; ++k) {
    after[k] = centre[k];
    if (!(look >> k & 1) || (centre[k] & examined[k]) == 0) continue;
    const Word deleted =
        centre[k] & examined[k] &
        Deleted<table>(LiteralsOf(WestOf(up, k), up[k], EastOf(up, k), EastOf(centre, k),
                                  EastOf(down, k), down[k], WestOf(down, k), WestOf(centre, k)));
    after[k] = centre[k] & ~deleted;
    changed |= static_cast<std::uint8_t>((deleted != 0) << k);
  }
  for (int k = 0; k < kRowWords; ++k) centre[k] = after[k];
  return changed;
}

#if defined(__SSE2__)
// The same pass on two words at once: a row is two vectors of 128 pixels,
// and a pixel's neighbour to the west or east may lie in the next lane or
// vector.
struct RowVectors {
  __m128i west[2], middle[2], east[2];
};

inline RowVectors VectorsOf(const BitRow& row) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2));
  // Words 1 and 2, the lanes that carry between the vectors.
  const __m128i across =
      _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
  RowVectors v;
  v.middle[0] = a;
  v.middle[1] = b;
  v.west[0] = _mm_or_si128(_mm_slli_epi64(a, 1), _mm_srli_epi64(_mm_slli_si128(a, 8), 63));
  v.west[1] = _mm_or_si128(_mm_slli_epi64(b, 1), _mm_srli_epi64(across, 63));
  v.east[0] = _mm_or_si128(_mm_srli_epi64(a, 1), _mm_slli_epi64(across, 63));
  v.east[1] = _mm_or_si128(_mm_srli_epi64(b, 1), _mm_slli_epi64(_mm_srli_si128(b, 8), 63));
  return v;
}

template <const ThinningTable& table>
std::uint8_t PassOverRowVectors(const BitRow& up, BitRow& centre, const BitRow& down,
                                const BitRow& examined, unsigned look) {
  const RowVectors u = VectorsOf(up), c = VectorsOf(centre), d = VectorsOf(down);
  std::uint8_t changed = 0;
  Word after[kRowWords];
  for (int j = 0; j < 2; ++j) {
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(examined + 2 * j));
    const __m128i live = _mm_and_si128(c.middle[j], mask);
    Word deleted[2] = {0, 0};
    if ((look >> (2 * j) & 3) != 0 && (centre[2 * j] | centre[2 * j + 1]) != 0) {
      const __m128i gone = _mm_and_si128(
          live, Deleted<table>(LiteralsOf(u.west[j], u.middle[j], u.east[j], c.east[j], d.east[j],
                                          d.middle[j], d.west[j], c.west[j])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(deleted), gone);
    }
    for (int i = 0; i < 2; ++i) {
      after[2 * j + i] = centre[2 * j + i] & ~deleted[i];
      changed |= static_cast<std::uint8_t>((deleted[i] != 0) << (2 * j + i));
    }
  }
  for (int k = 0; k < kRowWords; ++k) centre[k] = after[k];
  return changed;
}
#endif

// Word k of row y is looked at when it, or a word beside, above or below it,
// lost a pixel in one of the two passes before: otherwise its pixels'
// neighbourhoods are as two passes ago, when the same table kept every pixel
// it keeps now.
WordSets WordsToLookAt(const WordSets& last, const WordSets& before, int first, int end) {
  WordSets look;
  const auto changed = [&](int y) {
    const unsigned m = last.words[y] | before.words[y];
    return m | m << 1 | m >> 1;
  };
  for (int y = first; y < end; ++y) {
    look.words[y] = static_cast<std::uint8_t>((changed(y - 1) | changed(y) | changed(y + 1)) & kAllWords);
  }
  return look;
}

// One pass over the words of look in rows first..end-1, in place: the row
// above is read as it was before the pass. Returns the words that lost a
// pixel, and in any whether there was one.
template <const ThinningTable& table>
WordSets PassOverRows(BitRow* rows, const BitRow& examined, const WordSets& look, int first,
                      int end, bool& any) {
  WordSets changed;
  BitRow above;
  int aboveRow = -1;
  unsigned all = 0;
  for (int y = first; y < end; ++y) {
    if (look.words[y] == 0) continue;
    const BitRow& up = aboveRow == y - 1 ? above : rows[y - 1];
    BitRow before;
    std::memcpy(before, rows[y], sizeof before);
#if defined(__SSE2__)
    changed.words[y] = PassOverRowVectors<table>(up, rows[y], rows[y + 1], examined, look.words[y]);
#else
    changed.words[y] = PassOverRow<table>(up, rows[y], rows[y + 1], examined, look.words[y]);
#endif
    all |= changed.words[y];
    std::memcpy(above, before, sizeof above);
    aboveRow = y;
  }
  any = all != 0;
  return changed;
}

// Bytes (any non-zero value set) to bits and back, eight pixels a step: each
// byte's bits folded into its lowest, and the eight lowest bits gathered by
// one multiplication whose partial products never overlap.
Word PackEight(const std::uint8_t* pixels) {
  Word bytes;
  std::memcpy(&bytes, pixels, sizeof bytes);
  if constexpr (std::endian::native != std::endian::little) bytes = __builtin_bswap64(bytes);
  bytes |= bytes >> 4;
  bytes |= bytes >> 2;
  bytes |= bytes >> 1;
  bytes &= 0x0101010101010101ull;
  return bytes * 0x0102040810204080ull >> 56;
}

void PackRow(const std::uint8_t* pixels, int width, BitRow& row) {
  for (Word& w : row) w = 0;
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= width; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
    const Word set = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) & 0xFFFFu;
    row[x >> 6] |= set << (x & 63);
  }
#endif
  for (; x + 8 <= width; x += 8) row[x >> 6] |= PackEight(pixels + x) << (x & 63);
  for (; x < width; ++x) row[x >> 6] |= Word{pixels[x] != 0} << (x & 63);
}

// Eight bits to eight bytes of 0 or 1, in memory order.
constexpr std::array<Word, 256> SpreadTable() {
  std::array<Word, 256> table{};
  for (int bits = 0; bits < 256; ++bits) {
    for (int i = 0; i < 8; ++i) {
      const int shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
      table[bits] |= Word{static_cast<unsigned>(bits) >> i & 1u} << shift;
    }
  }
  return table;
}
constexpr std::array<Word, 256> kSpread = SpreadTable();

void UnpackRow(const BitRow& row, int width, std::uint8_t* pixels) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    std::memcpy(pixels + x, &kSpread[row[x >> 6] >> (x & 63) & 0xFF], 8);
  }
  for (; x < width; ++x) pixels[x] = row[x >> 6] >> (x & 63) & 1;
}

// The thinning by whole passes, for windows too large for the scratch.
void ThinByPasses(std::uint8_t* source, std::uint8_t* destination, int width, int height) {
  const std::size_t size = static_cast<std::size_t>(width) * height;
  for (;;) {
    if (!ThinningPass(source, destination, width, height, DeleteTableA)) return;
    if (!ThinningPass(destination, source, width, height, DeleteTableB)) {
      std::memcpy(destination, source, size);
      return;
    }
  }
}

}  // namespace

const ThinningTable DeleteTableA = TableDeleting(kDeleteCodesA);
const ThinningTable DeleteTableB = TableDeleting(kDeleteCodesB);

bool ThinningPass(const std::uint8_t* input, std::uint8_t* output, int width, int height,
                  const ThinningTable& table) {
  bool deleted = false;
  for (int y = 2; y < height - 2; ++y) {
    for (int x = 2; x < width - 2; ++x) {
      const int p = y * width + x;
      if (input[p] == 0) {
        output[p] = 0;
      } else if (table[CodeAt(input, p, width)] == 0) {
        output[p] = 0;
        deleted = true;
      } else {
        output[p] = input[p];
      }
    }
  }
  return deleted;
}

ResultCode ThinImage(std::uint8_t* source, std::uint8_t* destination, int width, int height) {
  return ThinImage(ProcessExtraction.thinning, source, destination, width, height);
}

namespace {

bool PlanesFit(int width, int height) {
  return width > 0 && height > 0 && width <= ThinningScratch::kMaxSide &&
         height <= ThinningScratch::kMaxSide;
}

}  // namespace

ResultCode ThinImage(ThinningScratch& scratch, std::uint8_t* source, std::uint8_t* destination,
                     int width, int height) {
  const std::size_t size = static_cast<std::size_t>(width) * height;
  ClearEdges(source, width, height);
  if (!PlanesFit(width, height)) {
    for (std::size_t p = 0; p < size; ++p) source[p] = source[p] != 0;
    std::memcpy(destination, source, size);
    ThinByPasses(source, destination, width, height);
    ClearEdges(destination, width, height);
    return kOk;
  }
  BitRow* const rows = scratch.rows;
  for (int y = 0; y < height; ++y) PackRow(source + y * width, width, rows[y]);
  // The examined columns 2..width-3 of rows 2..height-3.
  BitRow examined = {};
  for (int x = 2; x < width - 2; ++x) examined[x >> 6] |= Word{1} << (x & 63);
  const int first = 2, end = height - 2;
  WordSets all;
  for (int y = first; y < end; ++y) all.words[y] = kAllWords;
  // The first two passes look at every word; each later one at the words
  // that may change.
  WordSets before, last;
  for (int pass = 0;; ++pass) {
    const WordSets look = pass < 2 ? all : WordsToLookAt(last, before, first, end);
    bool any = false;
    WordSets changed = pass % 2 == 0 ? PassOverRows<DeleteTableA>(rows, examined, look, first, end, any)
                                     : PassOverRows<DeleteTableB>(rows, examined, look, first, end, any);
    if (!any) break;
    before = last;
    last = changed;
  }
  for (int y = 0; y < height; ++y) UnpackRow(rows[y], width, destination + y * width);
  ClearEdges(destination, width, height);
  return kOk;
}

std::uint64_t DeletedByTableA(const NeighbourPlanes& planes) { return Deleted<DeleteTableA>(planes); }
std::uint64_t DeletedByTableB(const NeighbourPlanes& planes) { return Deleted<DeleteTableB>(planes); }

}  // namespace ridgekit
