#!/usr/bin/env bash
# Sanitizer build and fuzz smoke run. Run from anywhere; exits non-zero on
# the first failure.
#  1. The whole test suite built with clang under AddressSanitizer and
#     UndefinedBehaviorSanitizer (`sanitize` preset). It includes the
#     replay of the fuzz corpus (tests fuzz_replay.base/.marea/.log), which
#     needs no libFuzzer. Then the same under ThreadSanitizer
#     (`thread-sanitize` preset), for the read-ahead's worker threads.
#  2. Each fuzz target that cmake/fuzz.cmake lists runs for about a minute
#     from the committed corpus (`cmake --workflow --preset fuzz`: the
#     CTest tests fuzz_run.<target>, as many at once as the machine has
#     cores, each on its own). New inputs go to build/fuzz/fuzz-runs/, so
#     the repository's corpus does not grow; a crash, a broken invariant or
#     a hang fails the step and leaves its input in build/fuzz/findings/.
#     FUZZ_SECONDS in the environment sets the minute (cmake/fuzz_run.cmake).
# libFuzzer comes with clang's runtime libraries (Debian:
# libclang-rt-<clang's major version>-dev), which this step installs where
# clang cannot link a fuzz target; where it still cannot, the step fails.
# VELORUND_SKIP_FUZZ=1 skips the fuzz runs (not the sanitizer build) and
# says so.
source "$(dirname "$0")/../lib.sh"

command -v clang++ >/dev/null || install_packages clang

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# links_libfuzzer: does clang link a libFuzzer target here?
links_libfuzzer() {
  printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' \
    >"$scratch/probe.cc"
  clang++ -fsanitize=fuzzer "$scratch/probe.cc" -o "$scratch/probe" 2>"$scratch/probe.log"
}

fuzz=yes
if [ "${VELORUND_SKIP_FUZZ:-}" = 1 ]; then
  fuzz=no
  echo "!! VELORUND_SKIP_FUZZ=1: the bounded fuzz runs will be SKIPPED"
elif ! links_libfuzzer; then
  major=$(clang++ -dumpversion | cut -d. -f1)
  install_packages "libclang-rt-$major-dev"
  links_libfuzzer || {
    cat "$scratch/probe.log" >&2
    fail "clang++ $major links no libFuzzer target here, even with libclang-rt-$major-dev" \
         "(VELORUND_SKIP_FUZZ=1 skips the fuzz runs)"
  }
fi

echo "== test suite and fuzz corpus replay under ASan + UBSan"
cmake --workflow --preset sanitize
echo "== test suite under ThreadSanitizer"
cmake --workflow --preset thread-sanitize

if [ "$fuzz" = no ]; then
  echo "!!"
  echo "!! VELORUND_SKIP_FUZZ=1: the bounded fuzz runs were SKIPPED, not passed"
  echo "!!"
  exit 0
fi

echo "== fuzz targets (libFuzzer, ASan + UBSan)"
cmake --workflow --preset fuzz
echo "== sanitizers and fuzzing passed"
