#!/usr/bin/env bash
# Benchmarks velorund against the yardsticks its performance targets are set
# by, and prints a table: each target, the measured median, the yardstick
# measured in the same run, the ratios of wall and of processor time, the
# limit on the one judged and whether it is met; then how the time grows
# with the number of messages.
#
#   bench/bench.sh [--dir DIR] [--keep] [--messages N] [--runs N]
#                    [--rounds R] [--seed S] [--only LIST]
#
#   --dir DIR       make the scratch directory inside DIR (default
#                   ${TMPDIR:-/tmp}); it needs about 1.6 GB for 200,000
#                   messages, 0.5 GB more for targets 6 and 7 (one
#                   data set for both), 1 GB more for target 8 and
#                   0.1 GB more for target 9
#   --keep          keep the scratch directory (its path is printed)
#   --messages N    messages in the large base (default 200000); the small
#                   base has N/10, the growth table N/4, N/2 and N
#   --runs N        timed runs of each command per round (default 5); of
#                   each of target 7's commands, N cold runs, at least 5
#   --rounds R      rounds per comparison (default 30): hyperfine runs the
#                   command and its yardstick in turn, R times each, in one
#                   invocation; wall times are medians over all runs,
#                   processor times medians over the rounds of each round's
#                   mean; the first run (target 2) does R/6 rounds (rounded
#                   up), 3 runs each, and so does target 8
#   --seed S        seed of the generated data (default 1)
#   --only LIST     run only the targets in LIST, comma-separated, of 1
#                   (with 1b and the growth table), 2, 3, 4, 5, 6, 7, 8
#                   and 9 (default all); the data of the others is not
#                   made, and the table has only their rows. `--only 6`
#                   measures target 6 alone, in a few minutes; `--only 7`
#                   target 7 alone; `--only 8` target 8 alone; `--only 9`
#                   target 9 alone
#
# Builds the release binaries (build/bench), generates the data with
# velorund-gen, measures with hyperfine, valgrind (callgrind) and GNU time,
# and reads the results with python3 (bench/bench.py). As root it installs
# whichever of those are missing with apt-get. Exit status: 0 when every
# target is met, 1 when one is not, 2 when the benchmark could not be run.
#
# The first run (target 2) is judged against its floor, what any correct
# run must do after the copy: read the base once (cat) and make the run's
# 20-byte writes at the same offsets with the same bytes and nothing else
# (velorund-write-floor); docs/benchmarks.md says why. Its ratio to cp
# alone is shown as well. The same run with an undo file (-u FILE) is
# judged on wall time against the run without, in the same invocation, and
# its syncs are counted under strace.
#
# Target 1 is judged on processor time (user + system), the commands
# timed at real-time priority (chrt -f 1) where the script may set it, so
# that the other work of a busy machine neither preempts them nor counts in
# the figure; docs/benchmarks.md says why. So is the dry run in steady state
# (row 1b), which reads the base once and writes nothing, as target 1's run
# does, and has target 1's yardstick and limit. Targets 3 and 5 are counted
# in instructions (callgrind), which do not depend on the machine's load.
#
# Target 6, 20,000 areas each with its own small base, all selected and
# nothing to update, is judged on wall time, at real-time priority like
# target 1, against the calls any run must make on each base: open it, lock
# its first byte, read it, unlock it and close it (velorund-syscall-floor).
#
# Target 7 is target 6's run on a cold cache: the page cache dropped before
# each run (sync; echo 3 > /proc/sys/vm/drop_caches), which only root on
# Linux may do; elsewhere the target is skipped, saying why, and its row
# left out. Velorund, the same calls per base from 8 threads
# (velorund-syscall-floor --threads 8) and from one are run in turn, each
# at least 5 times, and velorund is judged on the median wall time against
# the 8-threaded one's; the one-threaded one is shown, not judged.
#
# Target 8 is what an undo file costs on many small bases: target 6's
# areas, every base with stale text dates, `velorund -u FILE --all` judged
# on wall time against `velorund --all`, each run on a fresh copy of the
# bases (made by hyperfine's --prepare, outside the time), and the undo
# file's syncs, counted under strace (which it needs): at most one a batch
# of 4,096 rewrites and one a batch of 256 bases, the header's and its
# directory's at the start and one at the end.
#
# Target 9, a *.MSG area of 20,000 messages, 1.MSG to 20000.MSG, every one
# Local and nothing to update, run with `velorund -m --all`, is judged on
# wall time, at target 6's priority, against the calls any run must make on
# each message: open it, read its 190-byte header and close it
# (velorund-msg-floor).
set -euo pipefail

MESSAGES=200000
RUNS=5
ROUNDS=30
WARMUP=1
SEED=1
KEEP=0
PARENT=${TMPDIR:-/tmp}
AREAS=20000
TAGS=20000
# Target 5's growth: ten times the areas and the tags.
MANY_AREAS=200000
MANY_TAGS=200000
# Target 6: as many areas, each with a base of its own, all of them named
# in the log.
BASES=20000
BASE_MESSAGES=10
# Target 7: cold runs of each command, at least; the threads of its
# yardstick.
COLD_RUNS=5
COLD_THREADS=8
# Target 9: the messages of its *.MSG area, one file each.
MSG_MESSAGES=20000
ONLY=1,2,3,4,5,6,7,8,9

usage() {
  sed -n '8,34p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    --dir) PARENT=${2:?}; shift 2 ;;
    --keep) KEEP=1; shift ;;
    --messages) MESSAGES=${2:?}; shift 2 ;;
    --runs) RUNS=${2:?}; shift 2 ;;
    --rounds) ROUNDS=${2:?}; shift 2 ;;
    --seed) SEED=${2:?}; shift 2 ;;
    --only) ONLY=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
for number in "$MESSAGES" "$RUNS" "$ROUNDS" "$SEED"; do
  [[ $number =~ ^[0-9]+$ ]] || usage
done
[[ $ONLY =~ ^[1-9](,[1-9])*$ ]] || usage
# want TARGET: true when TARGET is one of those to run.
want() { [[ ",$ONLY," == *",$1,"* ]]; }
if [ "$MESSAGES" -lt 40 ] || [ "$RUNS" -lt 1 ] || [ "$ROUNDS" -lt 1 ]; then usage; fi
FIRST_ROUNDS=$(((ROUNDS + 5) / 6))
[ "$RUNS" -le "$COLD_RUNS" ] || COLD_RUNS=$RUNS

say() { echo "bench: $*" >&2; }
die() {
  say "$*"
  exit 2
}

cd "$(dirname "$0")/.."
REPO=$(pwd)

# --- tools -----------------------------------------------------------------
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v valgrind >/dev/null || missing+=(valgrind)
[ -x /usr/bin/time ] || missing+=(time)
command -v python3 >/dev/null || missing+=(python3)
command -v cmake >/dev/null || missing+=(cmake)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    say "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q "${missing[@]}" >/dev/null
  else
    die "missing ${missing[*]}; install with: sudo apt-get install ${missing[*]}"
  fi
fi
# strace checks which writes the first run makes, and counts the syncs of
# an undo file; without it the first run's check rests on the bytes of the
# file and the report, and target 8 cannot be run.
if ! command -v strace >/dev/null && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q strace >/dev/null 2>&1 || true
fi
# Target 8 judges the undo file's syncs, which only strace counts.
if want 8 && ! command -v strace >/dev/null; then
  die "target 8 counts the syncs with strace, which is missing; install it with: sudo apt-get install strace (or leave 8 out of --only)"
fi

# --- build -----------------------------------------------------------------
say "building the release binaries in build/bench"
build_log=$(mktemp)
if ! { cmake --preset bench &&
  cmake --build build/bench --target velorund velorund-gen velorund-write-floor \
    velorund-syscall-floor velorund-msg-floor; } \
  >"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  die "build failed"
fi
rm -f "$build_log"
VELORUND=$REPO/build/bench/velorund
GEN=$REPO/build/bench/velorund-gen
FLOOR=$REPO/build/bench/velorund-write-floor
SYSCALL_FLOOR=$REPO/build/bench/velorund-syscall-floor
MSG_FLOOR=$REPO/build/bench/velorund-msg-floor

# --- scratch directory -------------------------------------------------------
mkdir -p "$PARENT"
SCRATCH=$(mktemp -d "$PARENT/velorund-bench.XXXXXX")
cleanup() {
  if [ "$KEEP" -eq 1 ]; then
    say "data kept in $SCRATCH"
  else
    rm -rf "$SCRATCH"
  fi
}
trap cleanup EXIT

SMALL=$((MESSAGES / 10))
QUARTER=$((MESSAGES / 4))
HALF=$((MESSAGES / 2))
# A frame is 266 bytes of headers plus a body of 1,650 bytes on average;
# bases of N (steady: targets 1, 2 and 4), N (first run: pristine and work
# copy), N/2 and N/4 (the growth table, with target 1) and N/10 messages
# (targets 3 and 4); target 6's small bases take a block more each, and
# target 8's twice as many (its board and the copy each run starts from)
# and its undo file, about 115 bytes a message; target 9's messages a
# block each.
need_messages=0
if want 1 || want 2 || want 4; then need_messages=$MESSAGES; fi
if want 1; then need_messages=$((need_messages + HALF + QUARTER)); fi
if want 2; then need_messages=$((need_messages + MESSAGES * 2)); fi
if want 3 || want 4; then need_messages=$((need_messages + SMALL)); fi
need_bytes=$((need_messages * 1916))
if want 6 || want 7; then
  need_bytes=$((need_bytes + BASES * (256 + BASE_MESSAGES * 1916 + 4096)))
fi
if want 8; then
  need_bytes=$((need_bytes + BASES * (2 * (256 + BASE_MESSAGES * 1916 + 4096) + BASE_MESSAGES * 115)))
fi
if want 9; then need_bytes=$((need_bytes + MSG_MESSAGES * 4096)); fi
need_kib=$((need_bytes * 11 / 10 / 1024))
free_kib=$(df -Pk "$SCRATCH" | awk 'NR == 2 { print $4 }')
[ "$free_kib" -ge "$need_kib" ] ||
  die "$SCRATCH has $((free_kib / 1024)) MiB free, needs $((need_kib / 1024)) MiB"

# --- data ------------------------------------------------------------------
# run_dir DIR MESSAGES STALE: a directory velorund runs in: marea.dat with
# one Squish area, an echo tag log naming it, and its base bases/area0.sqd.
run_dir() {
  "$GEN" areas "$1" --areas 1 --tags 1 --listed 1 --seed "$SEED"
  mkdir -p "$1/bases"
  "$GEN" base "$1/bases/area0.sqd" --messages "$2" --min-body 300 --max-body 3000 \
    --local 0.5 --stale "$3" --order file --seed "$SEED"
}

say "generating data in $SCRATCH"
# The bases to write back before anything is timed.
written=()
if want 1 || want 2 || want 4; then
  run_dir "$SCRATCH/steady" "$MESSAGES" 0
  written+=("$SCRATCH/steady/bases/area0.sqd")
fi
if want 3 || want 4; then
  run_dir "$SCRATCH/small" "$SMALL" 0
  written+=("$SCRATCH/small/bases/area0.sqd")
fi
if want 1; then
  run_dir "$SCRATCH/half" "$HALF" 0
  run_dir "$SCRATCH/quarter" "$QUARTER" 0
  written+=("$SCRATCH/half/bases/area0.sqd" "$SCRATCH/quarter/bases/area0.sqd")
fi
if want 2; then
  # The first run: the same seed with 30% of the Local messages stale, so
  # the pristine base differs from the steady one in those text dates only.
  run_dir "$SCRATCH/first" "$MESSAGES" 0.3
  mv "$SCRATCH/first/bases/area0.sqd" "$SCRATCH/first/pristine.sqd"
  written+=("$SCRATCH/first/pristine.sqd")
  cat >"$SCRATCH/first/copy.sh" <<EOF
exec cp pristine.sqd bases/area0.sqd
EOF
  cat >"$SCRATCH/first/copy-run.sh" <<EOF
cp pristine.sqd bases/area0.sqd && exec '$VELORUND' echotoss.log >/dev/null
EOF
  cat >"$SCRATCH/first/copy-run-undo.sh" <<EOF
cp pristine.sqd bases/area0.sqd && rm -f run.undo && exec '$VELORUND' -u run.undo echotoss.log >/dev/null
EOF
  cat >"$SCRATCH/first/copy-floor.sh" <<EOF
cp pristine.sqd bases/area0.sqd && cat bases/area0.sqd >/dev/null &&
  exec '$FLOOR' apply floor.list bases/area0.sqd
EOF
fi
if want 5; then
  "$GEN" areas "$SCRATCH/areas" --areas "$AREAS" --tags "$TAGS" --listed 0 --seed "$SEED"
  : >"$SCRATCH/areas/empty.log"
  "$GEN" areas "$SCRATCH/many" --areas "$MANY_AREAS" --tags "$MANY_TAGS" --listed 0 --seed "$SEED"
fi
if want 6 || want 7; then
  # Every area named in the log and with a base of its own, in steady
  # state (no stale text date); bases.list names the bases for the floor.
  # Target 7 runs on the same directory.
  "$GEN" areas "$SCRATCH/small-bases" --areas "$BASES" --tags "$BASES" --listed "$BASES" \
    --messages "$BASE_MESSAGES" --min-body 300 --max-body 3000 --local 0.5 --stale 0 \
    --order file --seed "$SEED"
fi
if want 8; then
  # Target 6's areas with every message Local and stale, so that every
  # base has rewrites (with target 6's half Local, one base in 1,024 has
  # no Local message, and so none); each timed run starts from a copy of
  # their bases in stale-run, which restore.sh makes anew.
  "$GEN" areas "$SCRATCH/stale-bases" --areas "$BASES" --tags "$BASES" --listed "$BASES" \
    --messages "$BASE_MESSAGES" --min-body 300 --max-body 3000 --local 1 --stale 1 \
    --order file --seed "$SEED"
  mkdir "$SCRATCH/stale-run"
  cp "$SCRATCH/stale-bases/marea.dat" "$SCRATCH/stale-run/"
  cat >"$SCRATCH/restore.sh" <<EOF
rm -rf '$SCRATCH/stale-run/bases' '$SCRATCH/stale-run.undo' &&
  cp -a '$SCRATCH/stale-bases/bases' '$SCRATCH/stale-run/' && exec sync -f '$SCRATCH/stale-run'
EOF
fi
if want 9; then
  # A board of one *.MSG area (MAREA.DAT base type 1), its path the
  # directory msgarea, holding 1.MSG to N.MSG, every message Local with its
  # text date already the one made from its packed date.
  "$GEN" msg-area "$SCRATCH/msg-area" --messages "$MSG_MESSAGES" --seed "$SEED"
fi

# --- helpers -----------------------------------------------------------------
# bench/bench.py reads the measurements (see its commands).
py() { python3 "$REPO/bench/bench.py" "$@"; }
q() { printf '%q' "$1"; }

# Real-time priority for the comparisons of targets 1 and 6 and the growth
# table: a process of normal priority cannot preempt them, so their
# processor time is their own work and not the cache refills after another
# process ran, and their wall time holds no wait for a processor. Needs
# root (or CAP_SYS_NICE); without it they run as they are.
PRIORITY=(chrt -f 1)
if "${PRIORITY[@]}" true 2>/dev/null; then
  priority="real-time priority (chrt -f 1)"
else
  PRIORITY=()
  priority="normal priority (chrt -f 1 not permitted)"
  say "cannot set real-time priority; targets 1, 1b, 6 and 9 are timed at normal priority"
fi
AT_PRIORITY="steady dry quarter half areas small-bases msg-area"

# timed [--prepare COMMAND] NAME RUNS ROUNDS LABEL COMMAND [LABEL COMMAND]...:
# times the commands in turn, ROUNDS times, in one hyperfine invocation
# that leaves its results in NAME.json in the scratch directory; with
# --prepare, hyperfine runs COMMAND, untimed, before each run (the warm-up
# runs too). With NAME in $AT_PRIORITY, hyperfine and the commands run with
# "${PRIORITY[@]}".
timed() {
  local prepare=() args=() prefix=() i j
  if [ "$1" = --prepare ]; then
    prepare=(--prepare "$2")
    shift 2
  fi
  local name=$1 runs=$2 rounds=$3
  shift 3
  for ((i = 0; i < rounds; i++)); do
    for ((j = 1; j < $#; j += 2)); do args+=(-n "${!j}" "${@:j+1:1}"); done
  done
  [[ " $AT_PRIORITY " != *" $name "* ]] || prefix=("${PRIORITY[@]}")
  if ! "${prefix[@]}" hyperfine -N --warmup "$WARMUP" --runs "$runs" "${prepare[@]}" \
    --export-json "$SCRATCH/$name.json" "${args[@]}" >"$SCRATCH/$name.log" 2>&1; then
    cat "$SCRATCH/$name.log" >&2
    die "hyperfine failed on $name"
  fi
}

# compare NAME COMMAND YARDSTICK [RUNS [ROUNDS]]: times both in turn,
# ROUNDS times, in one hyperfine invocation; prints the two medians, their
# ratio and the ratio of processor times (see pair in bench.py).
compare() {
  timed "$1" "${4:-$RUNS}" "${5:-$ROUNDS}" A "$2" B "$3"
  py pair "$SCRATCH/$1.json"
}

# report_count WORDS: reads the count N of the first "... N messages WORDS"
# line of velorund's report on standard input ("updated", or a dry run's
# "to update").
report_count() { sed -n "s/.*\\.\\.\\. \\([0-9]*\\) messages $1\$/\\1/p" | head -n 1; }

# synced TRACE COMMAND...: runs COMMAND under strace, its threads too,
# tracing the calls that sync a file into TRACE in the scratch directory;
# returns COMMAND's exit status. `py syncs` counts them. Where strace can
# (5.3 on), a seccomp filter stops COMMAND only at those calls, not at
# every call: target 8's run under strace then takes seconds, not a minute.
SECCOMP=()
if command -v strace >/dev/null && strace -f --seccomp-bpf -o /dev/null -e trace=fsync true 2>/dev/null; then
  SECCOMP=(--seccomp-bpf)
fi
synced() {
  strace -f "${SECCOMP[@]}" -o "$SCRATCH/$1" -e trace=fdatasync,fsync,sync_file_range "${@:2}"
}

V=$(q "$VELORUND")

# Whatever the generator left to write back would otherwise be written
# while the first commands are timed. Target 6's 20,000 files are written
# back with their file system, in one call rather than one each.
[ ${#written[@]} -eq 0 ] || sync "${written[@]}"
if want 6 || want 7; then sync -f "$SCRATCH/small-bases"; fi
if want 8; then sync -f "$SCRATCH/stale-bases"; fi
if want 9; then sync -f "$SCRATCH/msg-area"; fi

# --- 1: steady state -----------------------------------------------------------
if want 1; then
  say "1: steady state, $MESSAGES messages, against cat"
  cd "$SCRATCH/steady"
  steady_updates=$("$VELORUND" echotoss.log | report_count updated)
  out=$(compare steady "$V echotoss.log" "cat bases/area0.sqd")
  read -r t1 t1_cat t1_ratio t1_cpu t1_own <<<"$out"

  # --- 1b: dry run, steady state -----------------------------------------------
  say "1b: dry run, steady state, $MESSAGES messages, against cat"
  dry_updates=$("$VELORUND" --dry-run echotoss.log | report_count 'to update')
  out=$(compare dry "$V --dry-run echotoss.log" "cat bases/area0.sqd")
  read -r t1b t1b_cat t1b_ratio t1b_cpu _ <<<"$out"

  # --- growth --------------------------------------------------------------------
  say "growth: $QUARTER, $HALF messages (and $MESSAGES from target 1)"
  cd "$SCRATCH/quarter"
  out=$(compare quarter "$V echotoss.log" "cat bases/area0.sqd")
  read -r g1 g1_cat g1_ratio g1_cpu g1_own <<<"$out"
  cd "$SCRATCH/half"
  out=$(compare half "$V echotoss.log" "cat bases/area0.sqd")
  read -r g2 g2_cat g2_ratio g2_cpu g2_own <<<"$out"
  cd "$REPO"
fi

# --- 3: instructions -------------------------------------------------------------
if want 3; then
  say "3: instructions on $SMALL messages (callgrind)"
  cd "$SCRATCH/small"
  : >empty.log
  valgrind --tool=callgrind --callgrind-out-file="$SCRATCH/walk.cg" "$VELORUND" echotoss.log \
    >/dev/null 2>"$SCRATCH/walk.vg"
  valgrind --tool=callgrind --callgrind-out-file="$SCRATCH/start.cg" "$VELORUND" empty.log \
    >/dev/null 2>"$SCRATCH/start.vg"
  ir_total=$(py callgrind "$SCRATCH/walk.cg")
  ir_start=$(py callgrind "$SCRATCH/start.cg")
fi

# --- 4: memory -------------------------------------------------------------------
peak() {  # peak [LOG]: the median peak resident KiB of five runs on LOG
  local i
  : >"$SCRATCH/peak.txt"
  for ((i = 0; i < 5; i++)); do
    /usr/bin/time -f %M -o "$SCRATCH/peak.one" "$VELORUND" "${1:-echotoss.log}" >/dev/null
    tail -n 1 "$SCRATCH/peak.one" >>"$SCRATCH/peak.txt"
  done
  py median "$SCRATCH/peak.txt"
}
if want 4; then
  say "4: peak resident memory, $MESSAGES and $SMALL messages"
  cd "$SCRATCH/steady" && peak_large=$(peak)
  cd "$SCRATCH/small" && peak_small=$(peak)
fi

# --- 5: many areas -------------------------------------------------------------
# Counted in instructions, as target 3 is: what the tags cost beyond the
# empty-log run on the same MAREA.DAT, and how that grows with ten times
# the areas and tags.
counted() {  # counted NAME LOG: the instructions of a run on LOG, from callgrind
  valgrind --tool=callgrind --callgrind-out-file="$SCRATCH/$1.cg" "$VELORUND" "$2" \
    >/dev/null 2>"$SCRATCH/$1.vg"
  py callgrind "$SCRATCH/$1.cg"
}
if want 5; then
  say "5: $AREAS areas against a $TAGS-tag log naming none of them, and $MANY_AREAS against $MANY_TAGS (callgrind)"
  cd "$SCRATCH/areas"
  selected=$("$VELORUND" echotoss.log | grep -c '^Echotag:' || true)
  ir5=$(counted areas echotoss.log)
  ir5_empty=$(counted areas-empty empty.log)
  peak5=$(peak echotoss.log)
  cd "$SCRATCH/many"
  many_selected=$("$VELORUND" echotoss.log | grep -c '^Echotag:' || true)
  ir5_many=$(counted many echotoss.log)
  peak5_many=$(peak echotoss.log)
fi

# --- 6: many small bases ---------------------------------------------------------
# Wall time against the floor of the calls per base: open, lock, one read,
# unlock, close (velorund-syscall-floor), at real-time priority where
# permitted. What velorund adds to it is reading MAREA.DAT and the log,
# selecting each area, walking each base's chain, any call of its own on a
# base, and the report.
if want 6; then
  say "6: $BASES areas with a base of $BASE_MESSAGES messages each, all selected, against open, lock, read, unlock and close of each base"
  cd "$SCRATCH/small-bases"
  # The checks read every base once, so that the timed runs find them in
  # the page cache (and hyperfine's warm-up run reads them again).
  bases_status=0
  "$VELORUND" echotoss.log >"$SCRATCH/small-bases.out" || bases_status=$?
  out=$(py bases "$SCRATCH/small-bases.out")
  read -r bases_selected bases_walked bases_updates <<<"$out"
  floor_bases=$("$SYSCALL_FLOOR" bases.list) || die "velorund-syscall-floor failed"
  [ "$floor_bases" = "$BASES" ] || die "velorund-syscall-floor read $floor_bases bases of $BASES"
  # Under strace, the floor must make its five calls on each base, the
  # lock and the unlock among them; velorund's calls are counted alongside.
  if command -v strace >/dev/null; then
    strace -o "$SCRATCH/small-bases-floor.trace" "$SYSCALL_FLOOR" bases.list >/dev/null ||
      die "velorund-syscall-floor failed under strace"
    out=$(py calls "$SCRATCH/small-bases-floor.trace" .sqd)
    read -r floor_calls floor_base_calls floor_locks floor_unlocks <<<"$out"
    [ "$floor_base_calls" = $((BASES * 5)) ] && [ "$floor_locks" = "$BASES" ] &&
      [ "$floor_unlocks" = "$BASES" ] ||
      die "the floor made $floor_base_calls calls on $BASES bases, $floor_locks locks, $floor_unlocks unlocks"
    strace -o "$SCRATCH/small-bases.trace" "$VELORUND" echotoss.log >/dev/null || true
    out=$(py calls "$SCRATCH/small-bases.trace" .sqd)
    read -r bases_calls bases_base_calls bases_locks bases_unlocks <<<"$out"
  fi
  out=$(compare small-bases "$V echotoss.log" "$(q "$SYSCALL_FLOOR") bases.list")
  read -r t6 t6_floor t6_ratio t6_cpu _ <<<"$out"
fi

# --- 7: many small bases, cold cache ----------------------------------------------
# Target 6's run with none of its files in the page cache, as on the first
# day after a boot: each base then costs waiting for its directory entry,
# its inode and its first block. Against the floor's calls per base from 8
# threads, which can have 8 such requests waiting at once, and (not judged)
# from one thread, which waits for each in turn. The page cache is dropped
# before each run; the three commands run in turn, COLD_RUNS times each, at
# the priority of target 6, and the medians of their wall times are
# compared.

# cold_reason: why the page cache cannot be dropped here; nothing when it
# can (it is dropped once to find out).
cold_reason() {
  if [ "$(uname -s)" != Linux ]; then
    echo "the page cache is dropped through /proc/sys/vm/drop_caches, which $(uname -s) lacks"
  elif [ "$(id -u)" -ne 0 ]; then
    echo "only root may drop the page cache (/proc/sys/vm/drop_caches)"
  elif ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    echo "writing /proc/sys/vm/drop_caches failed (a read-only /proc/sys, as in a container?)"
  fi
}

# now_us: the wall clock in microseconds, read without starting a process.
now_us() { local now=${EPOCHREALTIME//[.,]/}; echo "$((10#$now))"; }

# cold_run NAME OUTPUT COMMAND...: drops the page cache, then runs COMMAND
# in the current directory at target 6's priority, its standard output to
# the file OUTPUT; appends its wall seconds to NAME.txt in the scratch
# directory and returns its exit status.
cold_run() {
  local name=$1 output=$2 start end status=0
  shift 2
  { sync && echo 3 >/proc/sys/vm/drop_caches; } || die "could not drop the page cache"
  start=$(now_us)
  "${PRIORITY[@]}" "$@" >"$output" || status=$?
  end=$(now_us)
  printf '%d.%06d\n' $(((end - start) / 1000000)) $(((end - start) % 1000000)) \
    >>"$SCRATCH/$name.txt"
  return "$status"
}

if want 7; then
  t7_skipped=$(cold_reason)
  if [ -n "$t7_skipped" ]; then
    say "7: skipped: $t7_skipped"
  else
    say "7: $BASES areas with a base of $BASE_MESSAGES messages each on a cold cache, against the floor's calls from $COLD_THREADS threads and from one ($COLD_RUNS cold runs each)"
    cd "$SCRATCH/small-bases"
    # Untimed: what a cold run reports, checked as target 6's is.
    t7_status=0
    cold_run cold-check "$SCRATCH/cold-check.out" "$VELORUND" echotoss.log || t7_status=$?
    out=$(py bases "$SCRATCH/cold-check.out")
    read -r t7_selected t7_walked t7_updates <<<"$out"
    : >"$SCRATCH/cold-velorund.txt"
    : >"$SCRATCH/cold-threads.txt"
    : >"$SCRATCH/cold-one.txt"
    for ((i = 0; i < COLD_RUNS; i++)); do
      status=0
      cold_run cold-velorund /dev/null "$VELORUND" echotoss.log || status=$?
      [ "$status" -eq 0 ] || t7_status=$status
      cold_run cold-threads "$SCRATCH/cold-threads.out" "$SYSCALL_FLOOR" --threads "$COLD_THREADS" bases.list ||
        die "velorund-syscall-floor --threads $COLD_THREADS failed"
      [ "$(cat "$SCRATCH/cold-threads.out")" = "$BASES" ] ||
        die "velorund-syscall-floor --threads $COLD_THREADS read $(cat "$SCRATCH/cold-threads.out") bases of $BASES"
      cold_run cold-one "$SCRATCH/cold-one.out" "$SYSCALL_FLOOR" bases.list || die "velorund-syscall-floor failed"
      [ "$(cat "$SCRATCH/cold-one.out")" = "$BASES" ] ||
        die "velorund-syscall-floor read $(cat "$SCRATCH/cold-one.out") bases of $BASES"
    done
    out=$(py cold "$SCRATCH/cold-velorund.txt" "$SCRATCH/cold-threads.txt" "$SCRATCH/cold-one.txt")
    read -r t7 t7_threads t7_one t7_ratio t7_one_ratio t7_range t7_threads_range t7_one_range \
      <<<"$out"
    unset t7_skipped
    cd "$REPO"
  fi
fi

# --- 8: many small bases with an undo file -----------------------------------------
# Target 6's areas, every base with stale text dates, rewritten with
# `velorund -u FILE --all` against the same run without -u, in turn in one
# invocation, each run on a fresh copy of the bases that hyperfine's
# --prepare makes (restore.sh: the copy, the undo file removed, the file
# system synced), untimed. What the undo file adds is its lines and its
# syncs, batched across bases: at most one a batch of 4,096 rewrites or of
# 256 bases pending, the header's and its directory's at the start and one
# at the end. Both runs are counted again under strace, each from a
# fresh copy, the rewrites and the bases from the -u run's report.
if want 8; then
  say "8: $BASES areas, every base with stale text dates: -u FILE --all against --all, each from a fresh copy ($FIRST_ROUNDS rounds x 3 runs)"
  # Untimed: the dry run must find text dates to update in every base, else
  # the board is not the one this target needs.
  cd "$SCRATCH/stale-bases"
  "$VELORUND" --dry-run --all >"$SCRATCH/stale-dry.out" || true
  out=$(py rewrites "$SCRATCH/stale-dry.out" "to update")
  read -r _ t8_dry_bases t8_dry <<<"$out"
  [ "$t8_dry_bases" = "$BASES" ] ||
    die "the dry run found text dates to update in $t8_dry_bases bases of $BASES"
  cd "$SCRATCH/stale-run"
  sh ../restore.sh || die "could not copy the bases"
  t8_status=0
  synced stale-plain.trace "$VELORUND" --all >"$SCRATCH/stale-plain.out" || t8_status=$?
  out=$(py rewrites "$SCRATCH/stale-plain.out" updated)
  read -r _ t8_bases t8_rewrites <<<"$out"
  t8_syncs=$(py syncs "$SCRATCH/stale-plain.trace")
  sh ../restore.sh || die "could not copy the bases"
  t8u_status=0
  synced stale-undo.trace "$VELORUND" -u "$SCRATCH/stale-run.undo" --all \
    >"$SCRATCH/stale-undo.out" || t8u_status=$?
  out=$(py rewrites "$SCRATCH/stale-undo.out" updated)
  read -r _ t8u_bases t8u_rewrites <<<"$out"
  t8u_syncs=$(py syncs "$SCRATCH/stale-undo.trace")
  # Each run rewrites the whole board, so fewer runs here, as in target 2.
  timed --prepare "sh $(q "$SCRATCH/restore.sh")" stale-run 3 "$FIRST_ROUNDS" \
    A "$V --all" U "$V -u $(q "$SCRATCH/stale-run.undo") --all"
  out=$(py pair "$SCRATCH/stale-run.json" U A)
  read -r t8u t8 t8u_ratio t8u_cpu _ <<<"$out"
  rm -rf "$SCRATCH/stale-run" "$SCRATCH/stale-run.undo"
  cd "$REPO"
fi

# --- 9: a *.MSG area ---------------------------------------------------------------
# Wall time against the floor of the calls per message: open, one read of
# the 190-byte header, close (velorund-msg-floor), at target 6's priority.
# What velorund adds to it is reading MAREA.DAT, listing the directory,
# reading each header, any call of its own on a message, and the report.
if want 9; then
  say "9: a *.MSG area of $MSG_MESSAGES messages, nothing to update, against open, read of the header and close of each message"
  cd "$SCRATCH/msg-area"
  # The checks read every message once, so that the timed runs find them
  # in the page cache (and hyperfine's warm-up run reads them again).
  msg_status=0
  "$VELORUND" -m --all >"$SCRATCH/msg-area.out" || msg_status=$?
  out=$(py bases "$SCRATCH/msg-area.out")
  read -r msg_selected msg_walked msg_updates <<<"$out"
  floor_msgs=$("$MSG_FLOOR" msgarea "$MSG_MESSAGES") || die "velorund-msg-floor failed"
  [ "$floor_msgs" = "$MSG_MESSAGES" ] ||
    die "velorund-msg-floor read $floor_msgs messages of $MSG_MESSAGES"
  # Under strace, the floor must make its three calls on each message;
  # velorund's calls are counted alongside.
  if command -v strace >/dev/null; then
    strace -o "$SCRATCH/msg-area-floor.trace" "$MSG_FLOOR" msgarea "$MSG_MESSAGES" >/dev/null ||
      die "velorund-msg-floor failed under strace"
    out=$(py calls "$SCRATCH/msg-area-floor.trace" .MSG)
    read -r msg_floor_calls msg_floor_file_calls _ _ <<<"$out"
    [ "$msg_floor_file_calls" = $((MSG_MESSAGES * 3)) ] ||
      die "the floor made $msg_floor_file_calls calls on $MSG_MESSAGES messages"
    strace -o "$SCRATCH/msg-area.trace" "$VELORUND" -m --all >/dev/null || true
    out=$(py calls "$SCRATCH/msg-area.trace" .MSG)
    read -r msg_calls msg_file_calls _ _ <<<"$out"
  fi
  out=$(compare msg-area "$V -m --all" "$(q "$MSG_FLOOR") msgarea $MSG_MESSAGES")
  read -r t9 t9_floor t9_ratio t9_cpu _ <<<"$out"
  cd "$REPO"
fi

# --- 2: first run --------------------------------------------------------------
if want 2; then
  say "2: first run, $MESSAGES messages, against its floor (cp, one read, the writes) and cp"
  # Last, as each copy leaves hundreds of megabytes for the system to write
  # back; what was written before is written back first.
  sync "$SCRATCH"/*/bases/area0.sqd
  cd "$SCRATCH/first"
  out=$(py stale pristine.sqd "$SCRATCH/steady/bases/area0.sqd")
  read -r local_count stale_count <<<"$out"
  # The floor's list of fields: the text dates in which the pristine base
  # and the steady one differ, with the steady one's bytes. Made here,
  # untimed.
  floor_fields=$("$FLOOR" plan pristine.sqd "$SCRATCH/steady/bases/area0.sqd" floor.list) ||
    die "velorund-write-floor could not make its list"
  [ "$floor_fields" = "$stale_count" ] ||
    die "the floor's list has $floor_fields fields for $stale_count stale dates"
  traced() {  # traced NAME COMMAND...: runs COMMAND under strace into NAME.trace
    strace -o "$SCRATCH/$1.trace" -e trace=open,openat,write,pwrite64,writev,pwritev "${@:2}"
  }
  cp pristine.sqd bases/area0.sqd
  if command -v strace >/dev/null; then
    first_updates=$(traced first "$VELORUND" echotoss.log | report_count updated)
    out=$(py writes "$SCRATCH/first.trace" area0.sqd "$SCRATCH/first.writes")
    read -r base_writes twenty_writes <<<"$out"
  else
    first_updates=$("$VELORUND" echotoss.log | report_count updated)
    base_writes=$first_updates twenty_writes="$first_updates (no strace)"
  fi
  same_bytes=no
  cmp -s bases/area0.sqd "$SCRATCH/steady/bases/area0.sqd" && same_bytes=yes
  # The floor must leave the base as the run must (the steady one), making
  # the run's writes: when strace is there, the same offsets and lengths in
  # the same order as velorund's (or the expected count, if velorund's were
  # wrong).
  cp pristine.sqd bases/area0.sqd
  if command -v strace >/dev/null; then
    traced floor "$FLOOR" apply floor.list bases/area0.sqd || die "velorund-write-floor failed"
    out=$(py writes "$SCRATCH/floor.trace" area0.sqd "$SCRATCH/floor.writes")
    read -r floor_writes floor_twenty <<<"$out"
    [ "$floor_writes" = "$stale_count" ] && [ "$floor_twenty" = "$stale_count" ] ||
      die "the floor made $floor_writes writes ($floor_twenty of 20 B) for $stale_count stale dates"
    floor_same_writes=no
    cmp -s "$SCRATCH/first.writes" "$SCRATCH/floor.writes" && floor_same_writes=yes
  else
    "$FLOOR" apply floor.list bases/area0.sqd || die "velorund-write-floor failed"
    floor_writes="$floor_fields (no strace)" floor_same_writes="not checked (no strace)"
  fi
  cmp -s bases/area0.sqd "$SCRATCH/steady/bases/area0.sqd" ||
    die "the floor left a base other than the steady one"
  # One hyperfine invocation: the run, its floor and cp alone, in turn. Each
  # copy writes the whole base anew, so fewer runs here.
  timed first 3 "$FIRST_ROUNDS" A "sh copy-run.sh" F "sh copy-floor.sh" B "sh copy.sh" \
    U "sh copy-run-undo.sh"
  out=$(py pair "$SCRATCH/first.json" A F)
  read -r t2 t2_floor t2_ratio t2_cpu _ <<<"$out"
  out=$(py pair "$SCRATCH/first.json" A B)
  read -r _ t2_cp t2_cp_ratio t2_cp_cpu _ <<<"$out"
  # With an undo file: judged against the same run without, in the same
  # invocation; and its syncs: one a batch of 4,096 rewrites, the
  # directory's after the first, one at the end.
  out=$(py pair "$SCRATCH/first.json" U A)
  read -r t2u _ t2u_ratio t2u_cpu _ <<<"$out"
  if command -v strace >/dev/null; then
    cp pristine.sqd bases/area0.sqd && rm -f run.undo
    synced first-undo.trace "$VELORUND" -u run.undo echotoss.log >/dev/null || true
    t2u_syncs=$(py syncs "$SCRATCH/first-undo.trace")
    rm -f run.undo
  fi
fi

# --- table -----------------------------------------------------------------------
if [ -d "$SCRATCH/steady" ]; then
  size_large=$(($(stat -c %s "$SCRATCH/steady/bases/area0.sqd") / 1000000))
fi
commit=$(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -z "$(git -C "$REPO" status --porcelain --untracked-files=no 2>/dev/null)" ] || commit="$commit+changes"

cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
machine="$(nproc) processors, ${cpu_model:-unknown processor}, $(uname -sr)"

# The measurements, one a line (name, space, value), for bench.py report;
# those of the targets not run are left out.
for name in ONLY MESSAGES SMALL QUARTER HALF AREAS TAGS SEED ROUNDS RUNS FIRST_ROUNDS priority \
  commit machine size_large steady_updates t1 t1_cat t1_ratio t1_cpu t1_own \
  dry_updates t1b t1b_cat t1b_ratio t1b_cpu \
  g1 g1_cat g1_ratio g1_cpu g1_own g2 g2_cat g2_ratio g2_cpu g2_own \
  local_count stale_count t2 t2_floor t2_ratio t2_cpu t2_cp t2_cp_ratio t2_cp_cpu \
  base_writes twenty_writes first_updates same_bytes floor_writes floor_fields floor_same_writes \
  ir_total ir_start peak_large peak_small MANY_AREAS MANY_TAGS selected many_selected \
  ir5 ir5_empty ir5_many peak5 peak5_many \
  BASES BASE_MESSAGES bases_status bases_selected bases_walked bases_updates floor_bases \
  floor_calls floor_base_calls floor_locks floor_unlocks \
  bases_calls bases_base_calls bases_locks bases_unlocks t6 t6_floor t6_ratio t6_cpu \
  t2u t2u_ratio t2u_cpu t2u_syncs \
  COLD_RUNS COLD_THREADS t7_skipped t7_status t7_selected t7_walked t7_updates \
  t7 t7_threads t7_one t7_ratio t7_one_ratio t7_range t7_threads_range t7_one_range \
  t8_dry_bases t8_dry t8_status t8_bases t8_rewrites t8_syncs \
  t8u_status t8u_bases t8u_rewrites t8u_syncs t8 t8u t8u_ratio t8u_cpu \
  MSG_MESSAGES msg_status msg_selected msg_walked msg_updates floor_msgs \
  msg_floor_calls msg_floor_file_calls msg_calls msg_file_calls t9 t9_floor t9_ratio t9_cpu; do
  [ -z "${!name+set}" ] || printf '%s %s\n' "$name" "${!name}"
done >"$SCRATCH/results.txt"
py report "$SCRATCH/results.txt"
