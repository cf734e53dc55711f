#!/usr/bin/env bash
# Other platforms: Windows x86-64 and x86 (mingw-w64, static; the suite
# under wine, headless, prefix in the build tree), 32-bit ARM Linux (the
# suite under qemu-arm), 64-bit ARM Linux (under qemu-aarch64), big-endian
# IBM Z Linux (s390x, under qemu-s390x) and clang with libc++. Each runs
# its workflow preset (configure, build, whole suite). Then the Windows,
# ARM and s390x programs run on copies of the bundled sample and must give
# the Linux report (CR LF aside) and leave the Linux bytes, and the suite's
# bases past 2 GiB must have run, not been skipped, under each qemu. The
# Windows zips are release files, checked by 70-release-files.sh. The Linux
# program compared with is the release build's: that of 30-reproducible.sh
# for this commit (.ci/lib.sh: release_program), else build/release's.
# Exits non-zero on any failure.
#
# The x86-64 Windows suite and program always run, under wine's 64-bit
# loader. The x86 ones run only where a 32-bit Windows program starts (a
# kernel that runs 32-bit x86 programs, and wine32); elsewhere the x86
# suite is built and this step says "x86 suite built, not run: REASON".
# VELORUND_ASSUME_NO_32BIT=1 takes that branch on any machine.
source "$(dirname "$0")/../lib.sh"

# The cross compilers (.ci/lib.sh lists them); wine, qemu, clang and libc++;
# GoogleTest's sources (cmake/googletest.cmake knows where they are).
mapfile -t need < <(missing_cross_packages)
installed wine wine64 || need+=(wine wine64)
command -v qemu-arm >/dev/null || need+=(qemu-user)
command -v clang++ >/dev/null || need+=(clang)
installed libc++-dev libc++abi-dev || need+=(libc++-dev libc++abi-dev)
installed googletest || need+=(googletest)
install_packages "${need[@]}"
# 32-bit wine for the x86 suite, where Debian's i386 packages can be had.
# It also needs a kernel that runs 32-bit x86 programs; where it cannot,
# the windows-x86 preset builds the suite and says it did not run it. The
# 64-bit runs never go through it, so installing it breaks nothing.
if ! dpkg -s wine32:i386 >/dev/null 2>&1; then
  echo "-- trying to install 32-bit wine (wine32:i386)"
  wine32_log=${TMPDIR:-/tmp}/velorund-wine32.log
  { dpkg --add-architecture i386 && install_packages wine32:i386; } >"$wine32_log" 2>&1 ||
    echo "note: wine32:i386 could not be installed (see $wine32_log)"
fi

for preset in windows windows-x86 armhf aarch64 s390x libcxx; do
  echo "== cmake --workflow --preset $preset"
  cmake --workflow --preset "$preset"
done
windows=$root/$(preset_dir windows)
windows_x86=$root/$(preset_dir windows-x86)
# tests-not-run.txt: the reason a Windows build's suite was built, not run.
if [ -f "$windows/tests-not-run.txt" ]; then
  fail "x86-64 suite built, not run: $(cat "$windows/tests-not-run.txt")"
fi
x86_not_run=
if [ -f "$windows_x86/tests-not-run.txt" ]; then
  x86_not_run=$(cat "$windows_x86/tests-not-run.txt")
  echo "x86 suite built, not run: $x86_not_run"
fi

# The program needs no DLL beyond the system's.
for exe in "$windows/velorund.exe" "$windows_x86/velorund.exe"; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | LC_ALL=C sort | tr '\n' ' ')
  [ "$dlls" = "ADVAPI32.dll KERNEL32.dll msvcrt.dll " ] || fail "$exe needs $dlls"
done

echo "== the same report and the same bytes on every platform"
release_program
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Each report to $scratch/NAME.out, with LF ends (the Windows programs end
# their lines with CR LF).
run_sample --lf "$scratch" linux "$linux_program"
run_sample --lf "$scratch" windows "$windows/wine-run" "$windows/velorund.exe"
run_sample --lf "$scratch" armhf qemu-arm "$root/$(preset_dir armhf)/velorund"
run_sample --lf "$scratch" aarch64 qemu-aarch64 "$root/$(preset_dir aarch64)/velorund"
run_sample --lf "$scratch" s390x qemu-s390x "$root/$(preset_dir s390x)/velorund"
if [ -n "$x86_not_run" ]; then
  echo "x86 program built, not run on the sample: $x86_not_run"
else
  run_sample --lf "$scratch" windows-x86 "$windows_x86/wine-run" "$windows_x86/velorund.exe"
fi
for name in windows armhf aarch64 s390x windows-x86; do
  [ -d "$scratch/$name" ] || continue
  cmp "$scratch/linux.out" "$scratch/$name.out" || fail "$name: the report differs from Linux's"
  diff -r "$scratch/linux" "$scratch/$name" >/dev/null || fail "$name: the bases differ from Linux's"
  echo "$name: same report and same bytes as Linux"
done
grep -q 'messages updated' "$scratch/linux.out" || fail "the sample run repaired nothing"

echo "== bases past 2 GiB under qemu"
for preset in armhf aarch64 s390x; do
  output=$(ctest --test-dir "$(preset_dir "$preset")" -R '^LargeBase\.' 2>&1) || {
    printf '%s\n' "$output"
    fail "$preset: the bases past 2 GiB"
  }
  grep -q '100% tests passed, 0 tests failed out of [1-9]' <<<"$output" && ! grep -q 'Skipped' <<<"$output" || {
    printf '%s\n' "$output"
    fail "$preset: the bases past 2 GiB did not run"
  }
  echo "$preset: the bases past 2 GiB ran and passed"
done
if [ -n "$x86_not_run" ]; then
  echo "== platforms passed; x86 suite built, not run: $x86_not_run"
else
  echo "== platforms passed"
fi
