#!/usr/bin/env bash
# Packages: checks what the .deb and the .tar.gz of `cmake --workflow
# --preset package` hold, runs lintian on the .deb (any error or warning
# fails), installs the .deb on this machine, runs the installed velorund
# from PATH (no arguments, --version, --help, then the bundled sample),
# checks that its manual page renders without warnings and carries the
# build's version and date, and removes the package again, also when a
# check fails. The packages are the ones 30-reproducible.sh made of this
# commit (.ci/lib.sh: first_build), the .deb being a release file; where
# there are none, as when this step runs alone or on uncommitted changes,
# it makes them with that command. Needs root for the install. Exits
# non-zero on any failure.
source "$(dirname "$0")/../lib.sh"

need=()
command -v man >/dev/null || need+=(man-db)
command -v groff >/dev/null && command -v tbl >/dev/null || need+=(groff-base)
command -v lintian >/dev/null || need+=(lintian)
install_packages "${need[@]}"

first=$(first_build)
if [ -n "$first" ]; then
  echo "-- the packages 30-reproducible.sh made of $(git rev-parse --short HEAD)"
  release=$first/$(preset_dir release)
  # Made in a clone without SOURCE_DATE_EPOCH: dated to the commit.
  th=$(manual_th_line "$(git log -1 --format=%ct)")
else
  echo "-- cmake --workflow --preset package"
  release=$root/$(preset_dir release)
  remove_packages "$release"
  cmake --workflow --preset package
  # The date is SOURCE_DATE_EPOCH's, or the last commit's.
  th=$(manual_th_line)
fi
deb=$release/$(release_file deb)
tarball=$release/$(release_file Linux)
shopt -s nullglob
debs=("$release"/velorund_*.deb)
shopt -u nullglob
[ "${debs[*]}" = "$deb" ] || fail "expected $deb alone in $release, found: ${debs[*]}"
[ -f "$tarball" ] || fail "no $tarball"
echo "checking $deb and $tarball"

# The installed program and its manual page, under the .deb's prefix.
prefix=/usr
program=$prefix/bin/velorund
page=$prefix/share/man/man1/velorund.1.gz

# Both packages hold the program, its manual, its changelog and its
# copyright file, and nothing else: the tarball under its top directory,
# the .deb under the prefix.
expected=$(printf '%s\n' "${program#"$prefix"/}" "${page#"$prefix"/}" share/doc/velorund/changelog.gz \
  share/doc/velorund/copyright | LC_ALL=C sort)
in_tarball=$(tar tzf "$tarball" | grep -v '/$' | sed 's|^[^/]*/||' | LC_ALL=C sort)
[ "$in_tarball" = "$expected" ] || fail "$tarball holds: $in_tarball"
in_deb=$(dpkg-deb -c "$deb" | awk '!/\/$/ {print $NF}' | sed "s|^\\.$prefix/||" | LC_ALL=C sort)
[ "$in_deb" = "$expected" ] || fail "$deb holds: $in_deb"
[ "$(dpkg-deb -f "$deb" Package)" = velorund ] || fail "package name"
version=$(project_version)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

echo "-- lintian $(lintian --version | grep -o '[0-9][0-9.]*' | head -1) on $deb"
lintian --fail-on error,warning "$deb" || fail "lintian reports an error or a warning"
echo "lintian: no error, no warning"

scratch=$(mktemp -d)
deb_installed=no
cleanup() {
  if [ "$deb_installed" = yes ]; then
    echo "-- removing the package"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q velorund >/dev/null ||
      dpkg -r velorund >/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "-- installing $deb"
deb_installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" ||
  dpkg -i "$deb"
[ -x "$program" ] || fail "the package did not install $program"
hash -r
if [ "$(command -v velorund)" != "$program" ]; then
  # Another velorund (a source install in /usr/local/bin, say) comes first.
  echo "note: $(command -v velorund || echo nothing) shadows $program; using ${program%/*} first"
  export PATH="${program%/*}:$PATH"
  hash -r
fi

echo "-- velorund without arguments"
status=0
output=$(cd "$scratch" && velorund) || status=$?
printf '%s\n' "$output"
[ "$status" -eq 255 ] || fail "exit status $status, expected 255"
[ "${output%%$'\n'*}" = "Velorund v${version%.*}" ] || fail "banner is not Velorund v${version%.*}"
grep -qx 'Syntax: velorund echotoss.log' <<<"$output" || fail "no Syntax line"

echo "-- velorund --version and --help"
output=$(velorund --version) || fail "velorund --version failed"
printf '%s\n' "$output"
[ "${output%%$'\n'*}" = "velorund $version" ] || fail "--version does not start with velorund $version"
grep -qx 'Copyright (c) 2026 The Velorund developers' <<<"$output" || fail "--version: no copyright"
output=$(velorund --help) || fail "velorund --help failed"
[ "${output%%$'\n'*}" = "Usage: velorund [OPTION]... ECHOTOSS.LOG" ] || fail "--help does not start with Usage"
grep -q 'man velorund' <<<"$output" || fail "--help does not say where the manual is"

echo "-- velorund echotoss.log on a copy of sample/"
cp -R "$sample_dir" "$scratch/bbs"
status=0
output=$(cd "$scratch/bbs" && velorund echotoss.log) || status=$?
printf '%s\n' "$output"
[ "$status" -eq 0 ] || fail "exit status $status on the sample, expected 0"
grep -q 'messages updated' <<<"$output" || fail "no base was processed"
(cd "$sample_dir" && find . -type f -printf '%p %s\n' | LC_ALL=C sort) >"$scratch/before"
(cd "$scratch/bbs" && find . -type f -printf '%p %s\n' | LC_ALL=C sort) >"$scratch/after"
cmp -s "$scratch/before" "$scratch/after" || fail "file names or lengths changed"
output=$(cd "$scratch/bbs" && velorund echotoss.log) || fail "second run failed"
if grep 'messages updated' <<<"$output" | grep -v '\.\.\. 0 messages updated$' >/dev/null; then
  fail "a second run changed something"
fi

echo "-- manual page"
grep -qx "$page" <<<"$(man -aw velorund)" || fail "man velorund does not find $page"
warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed: $warnings"
[ -z "$warnings" ] || fail "man -l $page warns: $warnings"
warnings=$(zcat "$page" | groff -t -man -ww -z 2>&1) || fail "groff failed on $page: $warnings"
[ -z "$warnings" ] || fail "groff warns on $page: $warnings"
rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null | sed 's/.\x08//g')
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES COPYRIGHT; do
  grep -qx "$section" <<<"$rendered" || fail "no $section section"
done
# Version and date come from the build ($th above).
zcat "$page" | grep -qxF "$th" || fail "$page has not: $th"
grep -q '"velorund - ' <<<"$(lexgrog "$page")" || fail "apropos/whatis cannot read the NAME line"
echo "$page renders without warnings"

cleanup
deb_installed=no
trap - EXIT
! dpkg -s velorund >/dev/null 2>&1 || fail "the package is still installed"
[ ! -e "$program" ] || fail "$program is still there"
echo "package removed"
