#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# the tests labelled "threads" under ThreadSanitizer, and a bounded run of
# every fuzz target.
#
#   ./test.sh           everything (what CI runs)
#   ./test.sh --quick   the normal build only, for a quick local run
#
# FUZZ_SECONDS (default 30) bounds each fuzz target's run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/setup.sh"

quick=0
if [ "${1:-}" = "--quick" ] && [ -z "${CI:-}" ]; then
  quick=1
fi

ensure_packages clang libclang-rt-14-dev
JOBS="$(nproc)"

echo "== normal build"
configure_build "$ROOT/build"
cmake --build "$ROOT/build"
ctest --test-dir "$ROOT/build" --output-on-failure -j "$JOBS"

if [ "$quick" = 1 ]; then
  exit 0
fi

echo "== sanitizer build (address, undefined)"
configure_build "$ROOT/build-asan" -DRIDGEKIT_SANITIZE=ON -DRIDGEKIT_BUILD_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=Debug
cmake --build "$ROOT/build-asan"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0" \
  ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$JOBS"

echo "== thread sanitizer build (tests labelled threads)"
configure_build "$ROOT/build-tsan" -DRIDGEKIT_TSAN=ON -DRIDGEKIT_BUILD_BENCHMARKS=OFF \
  -DRIDGEKIT_BUILD_DESK=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$ROOT/build-tsan"
# Without address-space randomisation: the ThreadSanitizer of GCC 12 cannot
# map its shadow memory beside the randomised layouts of newer kernels.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  setarch "$(uname -m)" -R ctest --test-dir "$ROOT/build-tsan" -L threads --output-on-failure -j "$JOBS"

echo "== fuzzing (${FUZZ_SECONDS:-30} s a target)"
CC=clang CXX=clang++ configure_build "$ROOT/build-fuzz" -DRIDGEKIT_FUZZ=ON \
  -DRIDGEKIT_BUILD_TESTS=OFF -DRIDGEKIT_BUILD_BENCHMARKS=OFF -DRIDGEKIT_BUILD_DESK=OFF
cmake --build "$ROOT/build-fuzz"
"$ROOT/scripts/fuzz.sh" "$ROOT/build-fuzz/fuzz" "$ROOT/fuzz/corpus" "${FUZZ_SECONDS:-30}"
