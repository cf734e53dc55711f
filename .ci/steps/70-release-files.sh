#!/usr/bin/env bash
# Release files: checks the files of scripts/release-files.sh: exactly the
# release files that .ci/lib.sh lists (release_builds: the three static
# Linux tarballs, the two Windows zips, the .deb, the source release) and
# SHA256SUMS, each named with the version of project() in CMakeLists.txt; `sha256sum -c SHA256SUMS` passes; each archive holds the
# program, README.md, LICENSE and the manual and nothing else; each Linux
# program is statically linked (no interpreter, no needed library) and,
# run natively or under its qemu without a library prefix on a copy of the
# bundled sample, gives the report and the bytes of the same build's Linux
# release program. The files are the ones 30-reproducible.sh made of this
# commit (.ci/lib.sh: first_build); where there are none, as when this step
# runs alone or on uncommitted changes, it makes them in build/release-files/
# with the README's one command. That the files are reproducible is checked
# by 30-reproducible.sh. Exits non-zero on any failure.
source "$(dirname "$0")/../lib.sh"

need=()
command -v qemu-aarch64 >/dev/null && command -v qemu-arm >/dev/null || need+=(qemu-user)
command -v unzip >/dev/null || need+=(unzip)
command -v file >/dev/null || need+=(file)
install_packages "${need[@]}"

first=$(first_build)
if [ -n "$first" ]; then
  echo "-- the release files 30-reproducible.sh made of $(git rev-parse --short HEAD)"
  out=$first/$release_files_dir
  # Made in a clone without SOURCE_DATE_EPOCH: dated to the commit.
  th=$(manual_th_line "$(git log -1 --format=%ct)")
else
  echo "-- scripts/release-files.sh"
  need_release_tools
  started=$(date +%s)
  scripts/release-files.sh
  echo "made in $(($(date +%s) - started)) s"
  out=$root/$release_files_dir
  th=$(manual_th_line)
fi
# The Linux build the programs are compared with: the same build's.
release_program

mapfile -t kinds < <(release_builds | cut -d' ' -f1)
expected=$(for kind in "${kinds[@]}"; do
  release_file "$kind"
done | cat - <(echo SHA256SUMS) | LC_ALL=C sort | tr '\n' ' ')
listed=$(cd "$out" && LC_ALL=C ls | tr '\n' ' ')
[ "$listed" = "$expected" ] || fail "$out holds: $listed"
(cd "$out" && sha256sum -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"
[ "$(wc -l <"$out/SHA256SUMS")" -eq ${#kinds[@]} ] ||
  fail "SHA256SUMS does not list the ${#kinds[@]} files"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "-- the Windows zips"
for bits in 64 32; do
  top=$(basename "$(release_file "win$bits")" .zip)
  listed=$(unzip -Z1 "$out/$top.zip" | tr '\n' ' ')
  [ "$listed" = "$top/LICENSE $top/README.md $top/velorund.exe $top/velorund.txt " ] ||
    fail "$top.zip holds: $listed"
  echo "$top.zip: $listed"
done

run_sample "$scratch" linux "$linux_program"
grep -q 'messages updated' "$scratch/linux.out" || fail "the sample run repaired nothing"

echo "-- the static Linux programs"
# The manual page carries the version and the release date ($th above).
for pair in x86_64: aarch64:qemu-aarch64 armhf:qemu-arm; do
  linux_arch=${pair%%:*}
  qemu=${pair#*:}
  top=$(basename "$(release_file "linux-$linux_arch")" .tar.gz)
  listed=$(tar tzf "$out/$top.tar.gz" | tr '\n' ' ')
  [ "$listed" = "$top/ $top/LICENSE $top/README.md $top/velorund $top/velorund.1 " ] ||
    fail "$top.tar.gz holds: $listed"
  tar xzf "$out/$top.tar.gz" -C "$scratch"
  program=$scratch/$top/velorund
  description=$(file -b "$program")
  echo "$top/velorund: $description"
  grep -q 'statically linked' <<<"$description" || fail "$top/velorund is not statically linked"
  ! readelf -lW "$program" | grep -q 'INTERP' || fail "$top/velorund names an interpreter"
  ! readelf -dW "$program" | grep -q 'NEEDED' || fail "$top/velorund needs a shared library"
  grep -qxF "$th" "$scratch/$top/velorund.1" || fail "$top/velorund.1 has not: $th"
  # Without a library prefix (QEMU_LD_PREFIX), qemu runs only a program
  # that needs no library of its processor.
  run_sample "$scratch" "$linux_arch" env -u QEMU_LD_PREFIX $qemu "$program"
  cmp "$scratch/linux.out" "$scratch/$linux_arch.out" ||
    fail "$linux_arch: the report differs from the Linux build's"
  diff -r "$scratch/linux" "$scratch/$linux_arch" >/dev/null ||
    fail "$linux_arch: the bases differ from the Linux build's"
  echo "$linux_arch: same report and same bytes as the Linux build"
done
echo "== release files passed"
