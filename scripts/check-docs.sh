#!/usr/bin/env bash
# Prints each file path, CMake preset and C++ name that README.md, docs/*.md
# or man/velorund.1.in names but the tree lacks, one a line as
# FILE:LINE: what, and exits with 1 if it printed any; otherwise prints
# "docs name nothing the tree lacks" and exits with 0. Run from anywhere.
#
#   a path      a word in `backticks` with a '/' or one of EXTENSIONS: a
#               file git tracks or a directory; a bare file name (no '/')
#               may be a tracked file anywhere in the tree
#   a preset    the word after --preset, in `backticks` or a fenced code
#               block: a configure, build, test, workflow or package preset
#               of CMakePresets.json
#   a C++ name  a whole `CamelCase` span (or `Suite.TestName`), or a
#               `snake_case()` one: a word somewhere in src/, fuzz/ or bench/
set -euo pipefail
cd "$(dirname "$0")/.."

# Paths the docs may name that the tree does not hold (shell patterns):
# places outside the repository and examples of a BBS's own paths, what a
# build, an install or a release makes, and names with a placeholder or a
# glob in them.
ALLOWED=(
  'build' 'build/*' '/usr/*' '/bbs*' '/tmp*' '/dev/*' '/proc/*' 'C:\\*' 'msgs/*'
  'velorund.txt' 'velorund.1' '*.deb' '*.tar.gz' '*.zip' 'SHA256SUMS' 'bin/' 'share/'
  '*VERSION*' '*ARCH*' '*<*>*' '*[*?]*'
)
EXTENSIONS='cc|h|sh|md|cmake|json|txt|1|in|py'
DOCS=(README.md docs/*.md man/velorund.1.in)

FILES=$(git ls-files)
NAMES=$(git ls-files | sed 's|.*/||')
PRESETS=$(python3 -c 'import json
presets = json.load(open("CMakePresets.json"))
for kind in ("configure", "build", "test", "workflow", "package"):
    for preset in presets.get(kind + "Presets", []):
        print(preset["name"])')

allowed() {
  local pattern
  # A placeholder N, as in velorund-N.zip.
  [[ $1 =~ (^|[^A-Za-z])N([^A-Za-z]|$) ]] && return 0
  for pattern in "${ALLOWED[@]}"; do
    # shellcheck disable=SC2053  # the pattern is meant to match as a glob
    [[ $1 == $pattern ]] && return 0
  done
  return 1
}

in_tree() {
  [ -d "$1" ] && return 0
  if [[ $1 == */* ]]; then grep -qxF -- "$1" <<<"$FILES"; else grep -qxF -- "$1" <<<"$NAMES"; fi
}

# Each backticked span outside fenced blocks as FILE:LINE<tab>span<tab>TEXT,
# each line inside them as FILE:LINE<tab>code<tab>TEXT.
spans() {
  awk 'FNR == 1 { fenced = 0 }
    /^[[:space:]]*```/ { fenced = !fenced; next }
    fenced { print FILENAME ":" FNR "\tcode\t" $0; next }
    { line = $0
      while (match(line, /`[^`]+`/)) {
        print FILENAME ":" FNR "\tspan\t" substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
      } }' "${DOCS[@]}"
}

found=0
lacks() {
  echo "$1: $2"
  found=1
}

while IFS=$'\t' read -r where kind text; do
  # Presets, in spans and code alike.
  rest=$text
  while [[ $rest =~ --preset[[:space:]=]+([A-Za-z0-9_.-]+)(.*) ]]; do
    grep -qxF -- "${BASH_REMATCH[1]}" <<<"$PRESETS" ||
      lacks "$where" "preset '${BASH_REMATCH[1]}' is not in CMakePresets.json"
    rest=${BASH_REMATCH[2]}
  done
  [ "$kind" = span ] || continue

  # Paths: words that start like a path and hold no shell syntax.
  read -ra words <<<"$text"
  for word in "${words[@]}"; do
    [[ $word =~ ^[A-Za-z0-9_./][^=\$\'\"\;\|\&\>]*$ && $word =~ [A-Za-z0-9] ]] || continue
    [[ $word == */* || $word =~ \.($EXTENSIONS)$ ]] || continue
    allowed "$word" || in_tree "$word" || lacks "$where" "no file or directory '$word' in the tree"
  done

  # C++ names.
  camel='[A-Z][a-z0-9]+([A-Z][A-Za-z0-9]*)+'
  if [[ $text =~ ^$camel(\.$camel)*$ || $text =~ ^[a-z_][a-z0-9_]*\(\)$ ]]; then
    for name in ${text//./ }; do
      name=${name%()}
      grep -rqw -- "$name" src fuzz bench || lacks "$where" "'$name' occurs nowhere in src/, fuzz/ or bench/"
    done
  fi
done < <(spans)

[ "$found" -eq 0 ] || exit 1
echo "docs name nothing the tree lacks"
