#!/usr/bin/env bash
# Format and lint: clang-format (the checked-in .clang-format) over every C++
# source and header in src/, bench/ and fuzz/, then clang-tidy (the
# checked-in .clang-tidy) over every C++ source in src/, bench/ and fuzz/,
# with the compile commands of the lint configure preset (build/lint), as
# many files at once as the machine has cores. That configure has the test
# suite, so the fuzz targets are in it too, each in its plain replay
# program (the libFuzzer programs differ only in being linked with
# libFuzzer). Files are found by name, so new ones are checked without
# changing this script.
# Last, scripts/check-docs.sh: every file, preset and C++ name the docs
# give in backticks must be in the tree. Exits non-zero on any finding.
source "$(dirname "$0")/../lib.sh"

need=()
command -v clang-format >/dev/null || need+=(clang-format)
command -v clang-tidy >/dev/null || need+=(clang-tidy)
install_packages "${need[@]}"

sources() {  # sources DIR... : the C++ files below DIR..., sorted, one a line
  find "$@" -type f \( -name '*.cc' -o -name '*.h' \) -not -path '*/corpus/*' | LC_ALL=C sort
}

echo "-- clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -1)"
mapfile -t format_files < <(sources src bench fuzz)
[ ${#format_files[@]} -gt 0 ] || fail "no C++ sources found"
clang-format --dry-run -Werror "${format_files[@]}"
echo "${#format_files[@]} files formatted as .clang-format says"

echo "-- clang-tidy $(clang-tidy --version | grep -o '[0-9][0-9.]*' | head -1)"
lint=$(preset_dir lint)
mkdir -p "$lint"
cmake --preset lint >"$lint/configure.log" 2>&1 || { cat "$lint/configure.log"; exit 1; }
# Windows files are built by the windows presets only, so they are not in
# this build's compile commands; the mingw build with -Werror checks them.
mapfile -t tidy_files < <(sources src bench fuzz | grep '\.cc$' | grep -v '_windows\(_test\)\?\.cc$')
for file in "${tidy_files[@]}"; do
  grep -qF "\"file\": \"$root/$file\"" "$lint/compile_commands.json" ||
    fail "$file is in no compile command of $lint, so clang-tidy cannot check it"
done
# Headers are checked through the sources that include them (.clang-tidy's
# HeaderFilterRegex). Warning flags only GCC knows are not findings. Each
# file's findings go to its own log, printed in name order.
tidy_logs=$lint/tidy
rm -rf "$tidy_logs"
mkdir -p "$tidy_logs"
status=0
printf '%s\n' "${tidy_files[@]}" |
  xargs -P "$CMAKE_BUILD_PARALLEL_LEVEL" -I{} sh -c \
    'clang-tidy -p "$3" --quiet --extra-arg=-Wno-unknown-warning-option "$1" \
       >"$2/$(echo "$1" | tr / _).log" 2>&1' sh {} "$tidy_logs" "$lint" || status=$?
for file in "${tidy_files[@]}"; do
  grep -v '^[0-9]* warnings\? generated\.$' "$tidy_logs/$(echo "$file" | tr / _).log" || true
done
[ "$status" -eq 0 ] || fail "clang-tidy finds fault with the files above"
echo "${#tidy_files[@]} files clean under .clang-tidy"

echo "-- docs"
scripts/check-docs.sh || fail "the docs name what the tree lacks"
