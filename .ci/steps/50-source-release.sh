#!/usr/bin/env bash
# Source release: checks that velorund-<version>.tar.gz, made from the last
# commit (`cmake --build --preset dist`), holds exactly the committed files
# under velorund-<version>/, unpacks it into a scratch directory and runs
# the README's two commands there, as on a machine that has only the
# release (no git checkout): the sample run, then the whole test suite. The
# unpacked release's manual page must carry the commit's date, which the
# build then takes from the files' time stamps. The release checked is the
# one 30-reproducible.sh made of this commit (.ci/lib.sh: first_build);
# where there is none, as when this step runs alone or on uncommitted
# changes, it makes it with that command. Needs GoogleTest (.ci/run
# installs it). Exits non-zero on any failure.
source "$(dirname "$0")/../lib.sh"

first=$(first_build)
if [ -n "$first" ]; then
  echo "-- the source release 30-reproducible.sh made of $(git rev-parse --short HEAD)"
  release=$first/$release_files_dir/$(release_file source)
else
  echo "-- cmake --build --preset dist"
  cmake --preset release >/dev/null
  cmake --build --preset dist
  release=$(preset_dir release)/$(release_file source)
fi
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
