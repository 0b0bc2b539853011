// Not a benchmark: a fixed workload of prepared comparisons, for instruction
// counts under callgrind (valgrind --tool=callgrind ./bench/engine_report),
// which stay the same on a loaded machine. Every typical sample probe
// (18..26 minutiae) against every sample enrolled code, repeated rounds
// times (default 1), at level 1; prints the comparisons made and a digest of
// every result and score, which must not change when the matcher is made
// faster. engine_report --plain makes the same comparisons with FP_CodeMatch,
// engine_report --once with the stored codes given scrambled, as a one-time
// comparison takes them, and engine_report --compact with the stored codes
// kept compact, as a large gallery keeps them (the digest must be the same).
// --probes N and --stored M keep the first N probes and M stored codes: a
// workload small enough to stay in one core's own cache, as
// scripts/core_scaling.sh runs it on every core at once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/gallery.h"
#include "engine/prepared_code.h"
#include "extract/feature_code.h"
#include "ridgekit.h"
#include "sample_codes.h"

using namespace ridgekit;

namespace {

using bench::Code;
using bench::MinutiaCount;
using bench::ReadCodes;

// FNV-1a over the results and scores in order.
struct Digest {
  std::uint64_t value = 1469598103934665603ull;
  void Add(std::int32_t v) {
    for (int b = 0; b < 4; ++b) {
      value ^= static_cast<std::uint8_t>(v >> (8 * b));
      value *= 1099511628211ull;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool plain = false, once = false, compact = false;
  int rounds = 1;
  std::size_t probeLimit = SIZE_MAX, storedLimit = SIZE_MAX;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--plain") == 0) plain = true;
    else if (std::strcmp(argv[a], "--once") == 0) once = true;
    else if (std::strcmp(argv[a], "--compact") == 0) compact = true;
    else if (std::strcmp(argv[a], "--probes") == 0 && a + 1 < argc)
      probeLimit = std::strtoul(argv[++a], nullptr, 10);
    else if (std::strcmp(argv[a], "--stored") == 0 && a + 1 < argc)
      storedLimit = std::strtoul(argv[++a], nullptr, 10);
    else rounds = std::atoi(argv[a]);
  }
  std::vector<Code> probes, stored;
  for (const Code& code : ReadCodes("fvc2002_db1_b.primary")) {
    const int n = MinutiaCount(code, PrimaryCodeKey);
    if (n >= 18 && n <= 26) probes.push_back(code);
  }
  for (const Code& code : ReadCodes("fvc2002_db1_b.enrolled"))
    if (MinutiaCount(code, EnrolledCodeKey) >= 0) stored.push_back(code);

  if (probes.size() > probeLimit) probes.resize(probeLimit);
  if (stored.size() > storedLimit) stored.resize(storedLimit);
  std::vector<PreparedCode> preparedProbes(probes.size()), gallery(stored.size());
  for (std::size_t k = 0; k < probes.size(); ++k)
    preparedProbes[k].Prepare(probes[k].data(), CodeKind::kPrimary);
  std::vector<CompactCode> compactGallery(compact ? stored.size() : 0);
  for (std::size_t k = 0; k < stored.size(); ++k) {
    if (compact)
      compactGallery[k].Prepare(stored[k].data());
    else
      gallery[k].Prepare(stored[k].data(), CodeKind::kEnrolled);
  }
  AlignContext* context = ThreadAlignContext();

  Digest digest;
  std::size_t comparisons = 0, accepted = 0;
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t p = 0; p < probes.size(); ++p) {
      for (std::size_t e = 0; e < stored.size(); ++e) {
        std::int32_t score = 0;
        const ResultCode result =
            plain  ? FP_CodeMatch(probes[p].data(), stored[e].data(), 1, &score)
            : once ? ComparePreparedWithCode(context, preparedProbes[p], stored[e].data(), 1, &score)
            : compact
                ? ComparePreparedWithCompact(context, preparedProbes[p], compactGallery[e], 1, &score)
                : ComparePrepared(context, preparedProbes[p], gallery[e], 1, &score);
        digest.Add(result);
        digest.Add(score);
        accepted += result == kOk;
        ++comparisons;
      }
    }
  }
  std::printf("comparisons %zu accepted %zu digest %016llx\n", comparisons, accepted,
              static_cast<unsigned long long>(digest.value));
  return 0;
}
