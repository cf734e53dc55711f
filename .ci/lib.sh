# Shared by .ci/run, the CI steps and scripts/release-files.sh (sourced,
# not run): strict mode, the repository's root as the working directory and
# $root, builds and tests on every core, fail(), install_packages(),
# project_version(), manual_th_line(), need_release_tools(),
# build_release() and run_sample().
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)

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

# need_release_tools: installs what scripts/release-files.sh needs and is
# missing (the cross compilers, zip, groff).
need_release_tools() {
  local need=()
  command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
  command -v arm-linux-gnueabihf-g++ >/dev/null || need+=(g++-arm-linux-gnueabihf)
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
  command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix)
  command -v zip >/dev/null || need+=(zip)
  command -v groff >/dev/null || need+=(groff-base)
  install_packages "${need[@]}"
}

# build_release: brings build/release (the release preset) up to date,
# configuring it only where no step has yet.
build_release() {
  [ -f "$root/build/release/CMakeCache.txt" ] || cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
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
  cp -R "$root/sample" "$dir/$name"
  if [ "$lf" = yes ]; then
    (cd "$dir/$name" && "$@" echotoss.log) | tr -d '\r' >"$dir/$name.out" ||
      fail "$name: exit status $?"
  else
    (cd "$dir/$name" && "$@" echotoss.log) >"$dir/$name.out" || fail "$name: exit status $?"
  fi
}
