#!/usr/bin/env bash
# Format and lint: clang-format (the checked-in .clang-format) over every C++
# source and header in src/, bench/ and fuzz/, then clang-tidy (the
# checked-in .clang-tidy) over every C++ source in src/ and bench/, with the
# compile commands of a configure in build/lint. Files are found by name, so
# new ones are checked without changing this script. Exits non-zero on any
# finding.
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
[ ${#format_files[@]} -gt 0 ] || { echo "no C++ sources found" >&2; exit 1; }
clang-format --dry-run -Werror "${format_files[@]}"
echo "${#format_files[@]} files formatted as .clang-format says"

echo "-- clang-tidy $(clang-tidy --version | grep -o '[0-9][0-9.]*' | head -1)"
mkdir -p build/lint
cmake -S . -B build/lint -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVELORUND_TESTS=ON -DVELORUND_BENCH=ON \
  >build/lint/configure.log 2>&1 || { cat build/lint/configure.log; exit 1; }
# Windows files are built by the windows presets only, so they are not in
# this build's compile commands; the mingw build with -Werror checks them.
mapfile -t tidy_files < <(sources src bench | grep '\.cc$' | grep -v '_windows\(_test\)\?\.cc$')
# Headers are checked through the sources that include them (.clang-tidy's
# HeaderFilterRegex). Warning flags only GCC knows are not findings.
clang-tidy -p build/lint --quiet --extra-arg=-Wno-unknown-warning-option "${tidy_files[@]}" 2>&1 |
  { grep -v '^[0-9]* warnings\? generated\.$' || true; }
echo "${#tidy_files[@]} files clean under .clang-tidy"
