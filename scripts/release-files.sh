#!/usr/bin/env bash
# Makes every file of a release in build/release-files/, with the version
# of project() in CMakeLists.txt in each name:
#
#   velorund-VERSION-linux-x86_64.tar.gz   static Linux programs, each with
#   velorund-VERSION-linux-aarch64.tar.gz  README.md, LICENSE and the manual
#   velorund-VERSION-linux-armhf.tar.gz    page (velorund.1)
#   velorund-VERSION-win64.zip             Windows x86-64 and x86 programs,
#   velorund-VERSION-win32.zip             README.md, LICENSE, velorund.txt
#   velorund_VERSION_ARCH.deb              the Debian package (dynamic)
#   velorund-VERSION.tar.gz                the source release (last commit)
#   SHA256SUMS                             sha256sum -c SHA256SUMS checks them
#
#   scripts/release-files.sh
#
# One build tree per toolchain (build/release, build/linux-static,
# build/linux-static-aarch64, build/linux-static-armhf,
# build/windows-release, build/windows-x86-release), each configured and
# built with its preset, without the test suite, and packaged with CPack.
# A CMake workflow runs one configure preset only, so one workflow cannot
# drive the five toolchains; hence this script. The files are reproducible:
# every date is the last commit's (or SOURCE_DATE_EPOCH's), see
# cmake/reproducible.cmake. Needs CMake, g++, the cross compilers
# g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf, g++-mingw-w64-x86-64-posix
# and g++-mingw-w64-i686-posix, git, gzip, GNU tar, zip and groff (for the
# Windows manual). Each step's output goes to build/release-files.log.
# Builds on every core (.ci/lib.sh, whose project_version() gives the
# version). Exits non-zero on the first failure.
source "$(dirname "$0")/../.ci/lib.sh"

out=build/release-files
log=build/release-files.log

missing=()
for tool in cmake cpack git gzip zip groff g++ aarch64-linux-gnu-g++ arm-linux-gnueabihf-g++ \
            x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
tar --version 2>/dev/null | grep -q 'GNU tar' || missing+=("GNU tar")
if [ ${#missing[@]} -gt 0 ]; then
  echo "release-files: missing ${missing[*]} (Debian: apt-get install g++ cmake git zip groff-base" \
       "g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-mingw-w64-x86-64-posix" \
       "g++-mingw-w64-i686-posix)" >&2
  exit 1
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes: the programs have them, the source release (HEAD) has not"
fi

mkdir -p build
: >"$log"
# step DESCRIPTION COMMAND...: runs COMMAND with its output in the log.
step() {
  local what=$1
  shift
  echo "-- $what"
  echo "== $*" >>"$log"
  "$@" >>"$log" 2>&1 || {
    tail -n 40 "$log" >&2
    echo "release-files: failed: $* (whole output in $log)" >&2
    exit 1
  }
}

step "configure release" cmake --preset release
version=$(project_version)
echo "-- velorund $version"
rm -rf "$out"
mkdir -p "$out"

# The Debian package (dynamic, as Debian wants) and the source release.
rm -f build/release/velorund_*.deb build/release/velorund-*.tar.gz
step "build release" cmake --build --preset release
step "package release (.deb)" cpack --preset package
step "source release" cmake --build --preset dist
shopt -s nullglob
debs=(build/release/velorund_"$version"_*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || { echo "release-files: expected one .deb, found ${#debs[@]}" >&2; exit 1; }
files=("${debs[0]}" "build/release/velorund-$version.tar.gz")

# The static Linux programs and the Windows programs: PRESET:FILE.
for pair in linux-static:velorund-$version-linux-x86_64.tar.gz \
            linux-static-aarch64:velorund-$version-linux-aarch64.tar.gz \
            linux-static-armhf:velorund-$version-linux-armhf.tar.gz \
            windows-zip:velorund-$version-win64.zip \
            windows-x86-zip:velorund-$version-win32.zip; do
  preset=${pair%%:*}
  configure=${preset/%-zip/-release}
  build_dir=build/$configure
  rm -f "$build_dir"/velorund-*.tar.gz "$build_dir"/velorund-*.zip
  step "configure $configure" cmake --preset "$configure"
  step "build $configure" cmake --build --preset "$configure"
  step "package $preset" cpack --preset "$preset"
  files+=("$build_dir/${pair#*:}")
done

for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "release-files: $file was not made" >&2; exit 1; }
  cp "$file" "$out/"
done
(cd "$out" && LC_ALL=C ls | grep -vx SHA256SUMS | LC_ALL=C sort | xargs sha256sum -- >SHA256SUMS)
echo "-- $out:"
(cd "$out" && cat SHA256SUMS)
