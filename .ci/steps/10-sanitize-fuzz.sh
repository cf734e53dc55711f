#!/usr/bin/env bash
# Sanitizer build and fuzz smoke run. Run from anywhere; exits non-zero on
# the first failure.
#  1. The whole test suite built with clang under AddressSanitizer and
#     UndefinedBehaviorSanitizer (`sanitize` preset). It includes the
#     replay of the fuzz corpus (tests fuzz_replay.base/.marea/.log), which
#     needs no libFuzzer.
#  2. Each fuzz target runs for about a minute from the committed corpus
#     (`fuzz` preset), as many at once as the machine has cores, each on
#     its own. New inputs go to a scratch directory, so the repository's
#     corpus does not grow; a crash, a broken invariant or a hang fails the
#     step and leaves its input in build/fuzz/findings/.
# libFuzzer comes with clang's runtime libraries (Debian:
# libclang-rt-<clang's major version>-dev), which this step installs where
# clang cannot link a fuzz target; where it still cannot, the step fails.
# VELORUND_SKIP_FUZZ=1 skips the fuzz runs (not the sanitizer build) and
# says so.
source "$(dirname "$0")/../lib.sh"

FUZZ_SECONDS=${FUZZ_SECONDS:-60}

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

if [ "$fuzz" = no ]; then
  echo "!!"
  echo "!! VELORUND_SKIP_FUZZ=1: the bounded fuzz runs were SKIPPED, not passed"
  echo "!!"
  exit 0
fi

echo "== fuzz targets (libFuzzer, ASan + UBSan)"
cmake --preset fuzz
cmake --build --preset fuzz
fuzz_build=$(preset_dir fuzz)
findings=$fuzz_build/findings
mkdir -p "$findings"

# fuzz_target TARGET: runs fuzz-TARGET for FUZZ_SECONDS; its output goes to
# $scratch/TARGET.log.
fuzz_target() {
  local target=$1
  mkdir -p "$scratch/corpus-$target"
  "$fuzz_build/fuzz-$target" -max_total_time="$FUZZ_SECONDS" -max_len=65536 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$scratch/corpus-$target" "fuzz/corpus/$target" >"$scratch/$target.log" 2>&1
}

# libFuzzer runs one process on one core: as many targets at once as there
# are cores, so that each has a core of its own for its FUZZ_SECONDS. Each
# one's exit status goes to $scratch/TARGET.status.
targets=(base marea log)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$CMAKE_BUILD_PARALLEL_LEVEL" ]; do
    wait -n || true
  done
  echo "== fuzz-$target for ${FUZZ_SECONDS} s"
  { status=0; fuzz_target "$target" || status=$?; echo "$status" >"$scratch/$target.status"; } &
done
wait
failed=()
for target in "${targets[@]}"; do
  echo "-- fuzz-$target"
  if [ "$(cat "$scratch/$target.status")" != 0 ]; then
    failed+=("$target")
    tail -n 60 "$scratch/$target.log"
    echo "fuzz-$target found a failing input: $(ls "$findings" | grep "^$target-" | head -n 1)"
  else
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "$scratch/$target.log" || true
  fi
done
[ ${#failed[@]} -eq 0 ] || fail "fuzzing found failing inputs in: ${failed[*]}"
echo "== sanitizers and fuzzing passed"
