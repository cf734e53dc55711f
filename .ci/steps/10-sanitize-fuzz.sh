#!/usr/bin/env bash
# Sanitizer build and fuzz smoke run. Run from anywhere; exits non-zero on
# the first failure.
#  1. The whole test suite built with clang under AddressSanitizer and
#     UndefinedBehaviorSanitizer (`sanitize` preset). It includes the
#     replay of the fuzz corpus (tests fuzz_replay.base/.marea/.log), which
#     needs no libFuzzer.
#  2. Where clang links libFuzzer, each fuzz target runs for about a minute
#     from the committed corpus (`fuzz` preset). New inputs go to a scratch
#     directory, so the repository's corpus does not grow; a crash, a broken
#     invariant or a hang fails the step and leaves its input in
#     build/fuzz/findings/.
source "$(dirname "$0")/../lib.sh"

FUZZ_SECONDS=${FUZZ_SECONDS:-60}

command -v clang++ >/dev/null || install_packages clang libclang-rt-dev || install_packages clang

echo "== test suite and fuzz corpus replay under ASan + UBSan"
cmake --workflow --preset sanitize

probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' \
  > "$probe_dir/probe.cc"
if ! clang++ -fsanitize=fuzzer "$probe_dir/probe.cc" -o "$probe_dir/probe" 2>/dev/null; then
  echo "== clang has no libFuzzer here; bounded fuzz runs skipped"
  exit 0
fi

echo "== fuzz targets (libFuzzer, ASan + UBSan)"
cmake --preset fuzz
cmake --build --preset fuzz
findings=build/fuzz/findings
mkdir -p "$findings"
for target in base marea log; do
  echo "== fuzz-$target for ${FUZZ_SECONDS} s"
  scratch="$probe_dir/corpus-$target"
  mkdir -p "$scratch"
  if ! build/fuzz/fuzz-$target -max_total_time="$FUZZ_SECONDS" -max_len=65536 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$findings/$target-" \
      "$scratch" "fuzz/corpus/$target" > "$probe_dir/$target.log" 2>&1; then
    tail -n 60 "$probe_dir/$target.log"
    echo "fuzz-$target found a failing input: $(ls "$findings" | grep "^$target-" | head -n 1)"
    exit 1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "$probe_dir/$target.log" || true
done
echo "== sanitizers and fuzzing passed"
