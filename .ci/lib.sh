# Shared by .ci/run, the CI steps and scripts/release-files.sh (sourced,
# not run): strict mode, the repository's root as the working directory and
# $root, builds and tests on every core, the paths that more than one
# script uses, the list of release files and the list of cross compilers,
# each written here only, and fail(), install_packages(), installed(),
# project_version(), manual_th_line(), preset_dir(), release_file(),
# release_builds(), cross_compilers(), missing_cross_packages(),
# need_release_tools(), remove_packages(), first_build(), release_program()
# and run_sample().
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

# The bundled sample BBS that run_sample() and the package check run on.
sample_dir=$root/sample
# Where scripts/release-files.sh puts the release files.
release_files_dir=build/release-files
# Where 30-reproducible.sh keeps the clone of its first build
# ($first_build_clone) and, once the two builds are the same, the commit it
# built ($first_build_dir/commit); see first_build().
first_build_dir=build/reproducible
first_build_clone=$first_build_dir/velorund

# Every `cmake --build` and `ctest` (the workflows' too) uses as many jobs
# as this machine has cores, unless the environment says otherwise.
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL

# fail MESSAGE...: prints FAILED: MESSAGE on standard error and exits 1.
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# install_packages PACKAGE...: installs the Debian packages named, without
# their recommendations; does nothing when none is named.
install_packages() {
  [ $# -gt 0 ] || return 0
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "$@"
}

# installed PACKAGE...: is each Debian package named installed? For what a
# step cannot look up as a command, so that no step names a path of a
# package's files.
installed() {
  local package
  for package in "$@"; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] || return 1
  done
}

# project_version: prints the version in project() of CMakeLists.txt, the
# one line that every file name and version string follows.
project_version() {
  local version
  version=$(sed -n 's/^project(velorund VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  [ -n "$version" ] || fail "no project(velorund VERSION ...) in CMakeLists.txt"
  echo "$version"
}

# manual_th_line [EPOCH]: prints the .TH line the manual page must have:
# this version, dated EPOCH (seconds since 1970) or else SOURCE_DATE_EPOCH
# or else the last commit's time, as the build dates it.
manual_th_line() {
  local epoch=${1:-${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}}
  echo ".TH VELORUND 1 $(date -u -d "@$epoch" +%Y-%m-%d) \"Velorund $(project_version)\" \"User Commands\""
}

# preset_dir PRESET: prints the build tree of a configure preset, relative
# to the root: build/PRESET, as the base preset of CMakePresets.json says.
preset_dir() {
  echo "build/$1"
}

# release_file KIND: prints the name of a file of this version, as
# cmake/release_files.cmake names it (the one place the names are written;
# it lists the KINDs): the static Linux tarballs linux-x86_64,
# linux-aarch64 and linux-armhf, the Windows zips win64 and win32, the
# Debian package deb, the source release source, and, not released, Linux:
# the .deb's files as a tarball, which `cmake --workflow --preset package`
# makes beside the .deb.
release_file() {
  cmake -DKIND="$1" -DVERSION="$(project_version)" -P "$root/cmake/release_files.cmake" ||
    fail "release_file: no file of kind $1"
}

# release_builds: prints each release file's KIND (release_file()) and the
# preset that makes it, one a line as KIND PRESET: a package preset, or the
# build preset dist for the source release. These are the release files,
# each listed here only; scripts/release-files.sh makes them in this order.
release_builds() {
  cat <<'LIST'
deb           package
source        dist
linux-x86_64  linux-static
linux-aarch64 linux-static-aarch64
linux-armhf   linux-static-armhf
win64         windows-zip
win32         windows-x86-zip
LIST
}

# cross_compilers [release]: prints the cross compilers, one a line as
# COMPILER PACKAGE (the Debian package that provides it); with "release"
# only those that scripts/release-files.sh builds with. All of them build
# the test suites of .ci/steps/60-platforms.sh. The toolchain files in
# cmake/toolchains/ name the same compilers by their prefixes.
cross_compilers() {
  local compiler package use
  while read -r compiler package use; do
    [ "${1:-}" != release ] || [ "$use" = release ] || continue
    echo "$compiler $package"
  done <<'LIST'
aarch64-linux-gnu-g++        g++-aarch64-linux-gnu      release
arm-linux-gnueabihf-g++      g++-arm-linux-gnueabihf    release
x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix release
i686-w64-mingw32-g++-posix   g++-mingw-w64-i686-posix   release
s390x-linux-gnu-g++          g++-s390x-linux-gnu        tests
LIST
}

# missing_cross_packages [release]: prints, one a line, the package of each
# cross compiler (with "release": of each one the release files need) that
# is not on PATH.
missing_cross_packages() {
  local compiler package
  cross_compilers "$@" | while read -r compiler package; do
    command -v "$compiler" >/dev/null || echo "$package"
  done
}

# need_release_tools: installs what scripts/release-files.sh needs and is
# missing (the cross compilers, zip, groff).
need_release_tools() {
  local need=()
  mapfile -t need < <(missing_cross_packages release)
  command -v zip >/dev/null || need+=(zip)
  command -v groff >/dev/null || need+=(groff-base)
  install_packages "${need[@]}"
}

# remove_packages DIR: removes the packages and the source release that an
# earlier build left in DIR, so that it holds only the next one's.
remove_packages() {
  rm -f "$1"/velorund_*.deb "$1"/velorund-*.tar.gz "$1"/velorund-*.zip
}

# first_build: prints the clone in which 30-reproducible.sh made this
# commit's release files, the first of its two builds, where its check
# passed for HEAD and the work tree has no uncommitted changes; else prints
# nothing. The later steps check the files made there (the packages in its
# build/release, the release files in its build/release-files) instead of
# building them again.
first_build() {
  [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] || return 0
  [ "$(cat "$root/$first_build_dir/commit" 2>/dev/null)" = "$(git -C "$root" rev-parse HEAD)" ] ||
    return 0
  echo "$root/$first_build_clone"
}

# release_program: sets linux_program to the Linux release program that the
# other builds' programs are compared with: first_build()'s where there is
# one, else build/release's (the release preset), brought up to date here
# and configured only where no step has yet.
release_program() {
  local first release
  first=$(first_build)
  release=$(preset_dir release)
  if [ -n "$first" ]; then
    linux_program=$first/$release/velorund
  else
    [ -f "$root/$release/CMakeCache.txt" ] || cmake --preset release >/dev/null
    cmake --build --preset release >/dev/null
    linux_program=$root/$release/velorund
  fi
  [ -x "$linux_program" ] || fail "no Linux release program at $linux_program"
}

# run_sample [--lf] DIR NAME COMMAND...: runs COMMAND echotoss.log on a
# fresh copy of sample/ in DIR/NAME; its report goes to DIR/NAME.out, with
# --lf with its line ends made LF (a Windows program's CR LF). Fails on a
# non-zero exit status.
run_sample() {
  local lf=no
  if [ "$1" = --lf ]; then
    lf=yes
    shift
  fi
  local dir=$1 name=$2
  shift 2
  cp -R "$sample_dir" "$dir/$name"
  if [ "$lf" = yes ]; then
    (cd "$dir/$name" && "$@" echotoss.log) | tr -d '\r' >"$dir/$name.out" ||
      fail "$name: exit status $?"
  else
    (cd "$dir/$name" && "$@" echotoss.log) >"$dir/$name.out" || fail "$name: exit status $?"
  fi
}
