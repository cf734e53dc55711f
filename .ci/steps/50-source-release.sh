#!/usr/bin/env bash
# Source release: makes velorund-<version>.tar.gz from the last commit
# (`cmake --build --preset dist`), checks that it holds exactly the
# committed files under velorund-<version>/, unpacks it into a scratch
# directory and runs the README's two commands there, as on a machine that
# has only the release (no git checkout): the sample run, then the whole
# test suite. The unpacked release's manual page must carry the commit's
# date, which the build then takes from the files' time stamps. Needs
# GoogleTest (.ci/run installs it). Exits non-zero on any failure.
source "$(dirname "$0")/../lib.sh"

echo "-- cmake --build --preset dist"
cmake --preset release >/dev/null
cmake --build --preset dist
release=$(preset_dir release)/$(release_file source)
top=$(basename "$release" .tar.gz)
[ -f "$release" ] || fail "no $release"

in_release=$(tar tzf "$release" | grep -v '/$' | LC_ALL=C sort)
committed=$(git ls-tree -r --name-only HEAD | sed "s|^|$top/|" | LC_ALL=C sort)
[ "$in_release" = "$committed" ] || {
  diff <(echo "$committed") <(echo "$in_release") || true
  fail "$release does not hold exactly the committed files"
}
echo "$release holds the $(wc -l <<<"$committed") committed files"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tar xzf "$release" -C "$scratch"
unpacked=$scratch/$top
[ ! -e "$unpacked/.git" ] || fail "the release holds .git"

echo "-- in the unpacked release: cmake --workflow --preset sample"
(cd "$unpacked" && env -u SOURCE_DATE_EPOCH cmake --workflow --preset sample) >"$scratch/sample.log" 2>&1 ||
  { tail -n 40 "$scratch/sample.log"; fail "the sample command failed in the unpacked release"; }
grep 'messages updated' "$scratch/sample.log"

echo "-- in the unpacked release: cmake --workflow --preset test"
(cd "$unpacked" && env -u SOURCE_DATE_EPOCH cmake --workflow --preset test) >"$scratch/test.log" 2>&1 ||
  { tail -n 60 "$scratch/test.log"; fail "the test command failed in the unpacked release"; }
grep -E 'tests passed|tests failed' "$scratch/test.log"
# Built without SOURCE_DATE_EPOCH: dated to the commit, whatever the
# environment here says.
th=$(manual_th_line "$(git log -1 --format=%ct)")
grep -qxF "$th" "$unpacked/$(preset_dir test)/doc/velorund.1" ||
  fail "the unpacked release's manual page has not: $th"
echo "its manual page is dated to the commit: $th"
echo "the source release builds and passes its tests"
