#!/usr/bin/env bash
# Makes every file of a release in build/release-files/, with the version
# of project() in CMakeLists.txt in each name (cmake/release_files.cmake
# gives the names):
#
#   linux-x86_64, linux-aarch64, linux-armhf   static Linux programs, each
#                                              with README.md, LICENSE and
#                                              the manual page (velorund.1)
#   win64, win32                               Windows x86-64 and x86
#                                              programs, README.md, LICENSE,
#                                              velorund.txt
#   deb                                        the Debian package (dynamic)
#   source                                     the source release (last
#                                              commit)
#   SHA256SUMS                                 sha256sum -c SHA256SUMS
#                                              checks them
#
#   scripts/release-files.sh
#
# One build tree per toolchain, build/PRESET for the release preset and
# the configure preset of each package preset that .ci/lib.sh lists with
# the files (release_builds), each configured and built with its preset,
# without the test suite, and packaged with CPack. A CMake
# workflow runs one configure preset only, so one workflow cannot drive the
# five toolchains; hence this script. The files are reproducible: every
# date is the last commit's (or SOURCE_DATE_EPOCH's), see
# cmake/reproducible.cmake. Needs CMake, g++, the cross compilers that
# .ci/lib.sh lists for the release (cross_compilers release), git, gzip,
# GNU tar, zip and groff (for the Windows manual); where any is missing it
# names them and the Debian packages to install. Each step's output goes to
# build/release-files.log. Builds on every core. .ci/lib.sh gives the
# version, the files' names and where they go. Exits non-zero on the first
# failure.
source "$(dirname "$0")/../.ci/lib.sh"

out=$release_files_dir
log=$out.log

# What to install where something is missing: Debian's packages.
packages=(g++ cmake git zip groff-base)
tools=(cmake cpack git gzip zip groff g++)
while read -r compiler package; do
  tools+=("$compiler")
  packages+=("$package")
done < <(cross_compilers release)
missing=()
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
tar --version 2>/dev/null | grep -q 'GNU tar' || missing+=("GNU tar")
if [ ${#missing[@]} -gt 0 ]; then
  echo "release-files: missing ${missing[*]} (Debian: apt-get install ${packages[*]})" >&2
  exit 1
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes: the programs have them, the source release (HEAD) has not"
fi

mkdir -p "$(dirname "$out")"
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

# The Debian package (dynamic, as Debian wants) and the source release
# from the release build; the static Linux programs and the Windows
# programs each from its own, configured by the package preset's configure
# preset (windows-zip: windows-release).
release=$(preset_dir release)
remove_packages "$release"
step "build release" cmake --build --preset release
mapfile -t builds < <(release_builds)
files=()
for build in "${builds[@]}"; do
  read -r kind preset <<<"$build"
  case $preset in
    package)
      step "package release (.deb)" cpack --preset package
      build_dir=$release
      ;;
    dist)
      step "source release" cmake --build --preset dist
      build_dir=$release
      ;;
    *)
      configure=${preset/%-zip/-release}
      build_dir=$(preset_dir "$configure")
      remove_packages "$build_dir"
      step "configure $configure" cmake --preset "$configure"
      step "build $configure" cmake --build --preset "$configure"
      step "package $preset" cpack --preset "$preset"
      ;;
  esac
  files+=("$build_dir/$(release_file "$kind")")
done

for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "release-files: $file was not made" >&2; exit 1; }
  cp "$file" "$out/"
done
(cd "$out" && LC_ALL=C ls | grep -vx SHA256SUMS | LC_ALL=C sort | xargs sha256sum -- >SHA256SUMS)
echo "-- $out:"
(cd "$out" && cat SHA256SUMS)
