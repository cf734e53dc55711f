#!/usr/bin/env bash
# Reproducible builds, and the one build of this commit's release files
# that the later steps check: clones the last commit twice, into two
# directories of different names and depths, and makes every release file
# in each (scripts/release-files.sh: the .deb, the source release, the
# static Linux tarballs and the Windows zips, which also runs
# `cmake --workflow --preset package`'s steps), one after the other, so at
# different times, and with different umasks, time zones and locales. Both
# build with debug information (CXXFLAGS=-g), as distributions do, so that
# a build path left in the program would show; the packages strip it. The
# release builds have no test suite, so it also shows that building and
# packaging need no GoogleTest. The release build's program, its binary
# .tar.gz and every release file of the two builds must be byte for byte
# the same. Only committed work is compared.
#
# The first clone is kept, in build/reproducible/velorund, and once the two
# builds are the same the commit goes to build/reproducible/commit. For that
# commit, with no uncommitted changes, 40-package.sh, 50-source-release.sh,
# 60-platforms.sh and 70-release-files.sh check the files made there
# (.ci/lib.sh: first_build) instead of building them again. The second
# clone, in a scratch directory, is removed. Exits non-zero on any
# difference.
source "$(dirname "$0")/../lib.sh"

need_release_tools

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes are not part of this check; it builds $(git rev-parse --short HEAD)"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rm -rf "${root:?}/$first_build_dir"
first=$root/$first_build_clone
second=$scratch/second-build/somewhere/deeper/velorund-src

# build DIR UMASK TZ LOCALE: clones HEAD into DIR and makes the release
# files there, without SOURCE_DATE_EPOCH in the environment (the build
# takes the last commit's date).
build() {
  local dir=$1
  echo "-- clone and build in $dir (umask $2, TZ=$3, LC_ALL=$4, $(date -u +%H:%M:%S) UTC)"
  mkdir -p "$(dirname "$dir")"
  git clone --quiet --no-hardlinks "$root" "$dir"
  (
    cd "$dir"
    umask "$2"
    export TZ=$3 LC_ALL=$4 CXXFLAGS=-g
    unset SOURCE_DATE_EPOCH
    scripts/release-files.sh >"$dir.log" 2>&1
  ) || { tail -n 40 "$dir.log"; fail "the build in $dir failed"; }
}

build "$first" 022 UTC C
sleep 2  # at least a clock second between the two builds' ends and starts
build "$second" 002 XYZ-13:30 C.UTF-8

# Each file to compare, relative to the clones' roots: the release files,
# and the release build's program and its binary tarball.
sums=$release_files_dir/SHA256SUMS
count=$(release_builds | wc -l)
[ "$(wc -l <"$first/$sums")" -eq "$count" ] || fail "the first build made not $count release files"
mapfile -t outputs < <(sed "s|^[0-9a-f]*  |$release_files_dir/|" "$first/$sums")
release=$(preset_dir release)
outputs+=("$release/velorund" "$release/$(release_file Linux)")
different=0
for name in "${outputs[@]}"; do
  [ -f "$first/$name" ] || fail "the first build made no $name"
  [ -f "$second/$name" ] || fail "the second build made no $name"
  sum1=$(sha256sum <"$first/$name" | cut -d' ' -f1)
  sum2=$(sha256sum <"$second/$name" | cut -d' ' -f1)
  if [ "$sum1" = "$sum2" ]; then
    echo "same      $sum1  $name"
  else
    echo "DIFFERENT $sum1 / $sum2  $name"
    different=1
  fi
done
if [ "$different" -ne 0 ]; then
  name=$release_files_dir/$(release_file deb)
  diff <(dpkg-deb -c "$first/$name") <(dpkg-deb -c "$second/$name") || true
  fail "two builds of $(git rev-parse --short HEAD) differ"
fi
echo "two builds of $(git rev-parse --short HEAD) in different directories at different times are the same"

# The first build, for the later steps to check instead of building again.
git rev-parse HEAD >"$root/$first_build_dir/commit"
echo "its release files are in $first_build_clone/$release_files_dir/"
if [ "$(first_build)" != "$first" ]; then
  echo "note: with uncommitted changes, the later steps make the files they check themselves"
fi
