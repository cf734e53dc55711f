"""Reads the measurements of bench/bench.sh and prints its tables.

    python3 bench/bench.py COMMAND ARGUMENT...

Each command prints its result on standard output, one line, for the
script to read; report prints the tables and exits with 0 when every
target is met, 1 when one is not. Any other failure exits with a message.
"""
import json
import math
import re
import statistics
import sys


def pair(path, name_a="A", name_b="B"):
    """Medians of the wall times over all runs of the commands named A and
    B, their ratio, the ratio of the median processor times (user + system,
    which hyperfine gives per round) and A's median processor time."""
    times, cpu = {}, {}
    for result in json.load(open(path))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
        cpu.setdefault(result["command"], []).append(result["user"] + result["system"])
    a, b = statistics.median(times[name_a]), statistics.median(times[name_b])
    cpu_a, cpu_b = statistics.median(cpu[name_a]), statistics.median(cpu[name_b])
    print(f"{a:.6f} {b:.6f} {a / b:.4f} {cpu_a / cpu_b:.4f} {cpu_a:.6f}")


def median(path):
    """The median of the numbers in PATH, one a line: an integer when they
    all are."""
    lines = [line.strip() for line in open(path) if line.strip()]
    if all(line.isdigit() for line in lines):
        print(statistics.median(int(line) for line in lines))
    else:
        print(statistics.median(float(line) for line in lines))


def cold(path, path_threads, path_one):
    """Target 7's cold runs: the median wall seconds in each of the three
    files (velorund, the floor from several threads and from one, a run a
    line), velorund's ratio to each of the other two, and the range of each
    file's runs (least-most)."""
    runs = [[float(line) for line in open(p) if line.strip()] for p in (path, path_threads, path_one)]
    medians = [statistics.median(r) for r in runs]
    ranges = [f"{min(r):.3f}-{max(r):.3f}" for r in runs]
    print(f"{medians[0]:.6f} {medians[1]:.6f} {medians[2]:.6f} {medians[0] / medians[1]:.4f} "
          f"{medians[0] / medians[2]:.4f} {' '.join(ranges)}")


def callgrind(path):
    """The total instruction count of a callgrind output file."""
    for line in open(path):
        if line.startswith(("summary:", "totals:")):
            print(int(line.split()[1]))
            return
    sys.exit("no instruction total in " + path)


def stale(pristine, steady):
    """Local messages and the text dates in which the two bases differ;
    fails if they differ anywhere else."""
    a, b = open(pristine, "rb").read(), open(steady, "rb").read()
    if len(a) != len(b):
        sys.exit("pristine and steady bases differ in length")
    patched = bytearray(a)
    local = changed = 0
    frame = int.from_bytes(a[104:108], "little")
    while frame:
        if int.from_bytes(a[frame + 28:frame + 32], "little") & 0x100:
            local += 1
        field = slice(frame + 246, frame + 266)
        if a[field] != b[field]:
            changed += 1
            patched[field] = b[field]
        frame = int.from_bytes(a[frame + 4:frame + 8], "little")
    if patched != b:
        sys.exit("pristine and steady bases differ outside the text dates")
    print(local, changed)


def writes(trace, base, listing):
    """Writes to the base in an strace log: how many, how many of 20 bytes;
    lists them in LISTING, one a line: the call, its length and offset (the
    position of a write without one is not known here) and what it
    returned."""
    names, total, twenty, lines = {}, 0, 0, []
    for line in open(trace):
        opened = re.match(r'open(?:at)?\(.*"([^"]*)".*\)\s+= (\d+)$', line)
        if opened:
            names[opened.group(2)] = opened.group(1)
            continue
        write = re.match(r'(write|pwrite64|writev|pwritev2?)\((\d+),.*\)\s+= (-?\d+)$', line)
        if write and names.get(write.group(2), "").endswith(base):
            total += 1
            twenty += write.group(3) == "20"
            at = re.search(r', (\d+), (\d+)\)\s+= -?\d+$', line)
            where = f"{at.group(1)} at {at.group(2)}" if write.group(1) == "pwrite64" and at else "?"
            lines.append(f"{write.group(1)} {where} = {write.group(3)}\n")
    open(listing, "w").writelines(lines)
    print(total, twenty)


def bases(path):
    """From velorund's report in PATH: the areas it selected, the bases it
    walked to the end ("... N messages updated" with no damaged chain
    after it) and the messages it updated in all."""
    selected = walked = updated = 0
    for line in open(path, encoding="latin-1"):
        selected += line.startswith("Echotag: ")
        walked -= line.startswith("Damaged frame chain")
        done = re.search(r"\.\.\. (\d+) messages updated$", line.rstrip("\n"))
        if done:
            walked += 1
            updated += int(done.group(1))
    print(selected, walked, updated)


def rewrites(path, words):
    """From velorund's report in PATH: the bases with a line "... N
    messages WORDS" ("updated", or a dry run's "to update"), those of them
    with N above 0, and the sum of N."""
    reported = rewritten = total = 0
    pattern = re.compile(r"\.\.\. (\d+) messages " + re.escape(words) + "$")
    for line in open(path, encoding="latin-1"):
        done = pattern.search(line.rstrip("\n"))
        if done:
            reported += 1
            rewritten += done.group(1) != "0"
            total += int(done.group(1))
    print(reported, rewritten, total)


def syncs(trace):
    """The calls that sync a file (fdatasync, fsync, sync_file_range) in an
    strace log, of every thread: a call interrupted by another thread's
    line counts once, on its first line."""
    call = re.compile(r"^(?:\d+ +)?(?:fdatasync|fsync|sync_file_range)\(")
    print(sum(1 for line in open(trace, encoding="latin-1") if call.match(line)))


def calls(trace, suffix):
    """System calls in an strace log: how many in all; how many on the
    files whose names end in SUFFIX, from the open to the close; and among
    those, the byte-range locks for writing and the unlocks that fcntl
    took."""
    total = on_files = locks = unlocks = 0
    names = {}
    for line in open(trace, encoding="latin-1"):
        call = re.match(r"(\w+)\((\w+)", line)
        if not call:
            continue
        total += 1
        opened = re.match(r'open(?:at)?\(.*"([^"]*)".*\)\s+= (\d+)$', line)
        if opened:
            if opened.group(1).endswith(suffix):
                names[opened.group(2)] = opened.group(1)
                on_files += 1
            continue
        if call.group(2) not in names:
            continue
        on_files += 1
        if call.group(1) == "fcntl" and re.search(r"\)\s+= 0$", line.rstrip("\n")):
            locks += "l_type=F_WRLCK" in line
            unlocks += "l_type=F_UNLCK" in line
        if call.group(1) == "close":
            del names[call.group(2)]
    print(total, on_files, locks, unlocks)


def read_results(path):
    """The script's measurements: one a line, a name, a space and the value
    (which may hold spaces)."""
    results = {}
    for line in open(path):
        name, _, value = line.rstrip("\n").partition(" ")
        results[name] = value
    return results


def table(header, rows):
    """Prints a Markdown table, each column as wide as its widest cell."""
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


def report(path):
    """Prints the table of targets and the growth table from the
    measurements in PATH, of the targets that were run; exits with 0 when
    each of those is met, else 1."""
    v = read_results(path)
    ran = v["ONLY"].split(",")
    ms = lambda s: f"{float(s) * 1000:.1f} ms"
    rows, met_all = [], True

    def row(target, measured, yardstick, ratio, cpu, limit, met):
        nonlocal met_all
        met_all = met_all and met
        rows.append((target, measured, yardstick, ratio, cpu, limit, "yes" if met else "NO"))

    def info(target, measured, yardstick, ratio="-", cpu="-"):
        rows.append((target, measured, yardstick, ratio, cpu, "-", "-"))

    messages, small = v["MESSAGES"], v["SMALL"]
    if "1" in ran:
        row(f"1. steady state, {messages} messages ({v['size_large']} MB), "
            f"{v['steady_updates']} updated",
            ms(v["t1"]), "cat " + ms(v["t1_cat"]), v["t1_ratio"], v["t1_cpu"], "cpu <= 1.10",
            float(v["t1_cpu"]) <= 1.10 and v["steady_updates"] == "0")
        row(f"1b. dry run, steady state, {messages} messages, {v['dry_updates']} to update",
            ms(v["t1b"]), "cat " + ms(v["t1b_cat"]), v["t1b_ratio"], v["t1b_cpu"], "cpu <= 1.10",
            float(v["t1b_cpu"]) <= 1.10 and v["dry_updates"] == "0")
    if "2" in ran:
        row(f"2. first run, cp + velorund ({v['stale_count']} of {v['local_count']} Local stale)",
            ms(v["t2"]), "cp + read + writes " + ms(v["t2_floor"]), v["t2_ratio"], v["t2_cpu"],
            "wall <= 1.10", float(v["t2_ratio"]) <= 1.10)
        info("2. first run against cp alone (not judged)",
             ms(v["t2"]), "cp " + ms(v["t2_cp"]), v["t2_cp_ratio"], v["t2_cp_cpu"])
        writes_ok = (v["base_writes"] == v["stale_count"] == v["first_updates"]
                     and v["twenty_writes"].split()[0] == v["stale_count"])
        row(f"2. first run, writes to the base; result = steady base: {v['same_bytes']}",
            f"{v['base_writes']} writes, {v['twenty_writes']} of 20 B",
            f"{v['stale_count']} stale, {v['first_updates']} reported",
            "-", "-", "one each", writes_ok and v["same_bytes"] == "yes")
        info(f"2. floor: same writes as velorund: {v['floor_same_writes']}; "
             "result = steady base: yes",
             f"{v['floor_writes']} writes", f"{v['floor_fields']} fields listed")
        syncs = f", {v['t2u_syncs']} syncs" if "t2u_syncs" in v else ""
        row(f"2. first run with -u FILE{syncs}",
            ms(v["t2u"]), "without -u " + ms(v["t2"]), v["t2u_ratio"], v["t2u_cpu"],
            "wall <= 1.30", float(v["t2u_ratio"]) <= 1.30)
    if "3" in ran:
        ir_total, ir_start = int(v["ir_total"]), int(v["ir_start"])
        per_message = ir_total / int(small)
        row(f"3. instructions per message, {small} messages (callgrind)",
            f"{per_message:.0f} ({ir_total / 1e6:.2f} M)", f"start-up {ir_start / 1e6:.2f} M",
            "-", "-", "<= 250", per_message <= 250)
    if "4" in ran:
        large, small_peak = int(v["peak_large"]) / 1024, int(v["peak_small"]) / 1024
        row(f"4. peak resident memory, {messages} vs {small} messages",
            f"{large:.2f} MiB", f"{small_peak:.2f} MiB", f"{large - small_peak:+.2f} MiB", "-",
            "<= 6 MiB, +-0.5", large <= 6 and abs(large - small_peak) <= 0.5)
    if "5" in ran:
        ir5, ir5_empty, ir5_many = int(v["ir5"]), int(v["ir5_empty"]), int(v["ir5_many"])
        per_tag = (ir5 - ir5_empty) / int(v["TAGS"])
        row(f"5. {v['AREAS']} areas, {v['TAGS']}-tag log naming none ({v['selected']} selected): "
            "instructions per tag beyond the empty log (callgrind)",
            f"{per_tag:.0f} ({ir5 / 1e6:.2f} M)", f"empty log {ir5_empty / 1e6:.2f} M", "-", "-",
            "<= 1200", per_tag <= 1200 and v["selected"] == "0")
        growth5 = ir5_many / ir5
        row(f"5. {v['MANY_AREAS']} areas, {v['MANY_TAGS']}-tag log naming none "
            f"({v['many_selected']} selected): instructions against the {v['AREAS']}-area run",
            f"{ir5_many / 1e6:.2f} M", f"{ir5 / 1e6:.2f} M", f"x{growth5:.2f}", "-", "<= x11",
            growth5 <= 11 and v["many_selected"] == "0")
        info(f"5. peak resident memory, {v['AREAS']} and {v['MANY_AREAS']} areas (not judged)",
             f"{int(v['peak5']) / 1024:.2f} MiB", f"{int(v['peak5_many']) / 1024:.2f} MiB")
    if "6" in ran:
        bases = v["BASES"]
        row(f"6. {bases} areas, a base of {v['BASE_MESSAGES']} messages each, all named "
            f"({v['bases_selected']} selected, {v['bases_walked']} walked, "
            f"{v['bases_updates']} updated, status {v['bases_status']})",
            ms(v["t6"]), "open, lock, read, unlock, close " + ms(v["t6_floor"]),
            v["t6_ratio"], v["t6_cpu"], "wall <= 1.20",
            float(v["t6_ratio"]) <= 1.20 and v["bases_selected"] == bases
            and v["bases_walked"] == bases and v["bases_updates"] == "0"
            and v["bases_status"] == "0")
        if "bases_calls" in v:
            per_base = lambda key: f"{int(v[key]) / int(bases):.2f}"
            info(f"6. system calls (strace): all, and on each base from open to close "
                 f"(locks taken: velorund {v['bases_locks']}, floor {v['floor_locks']})",
                 f"{v['bases_calls']}, {per_base('bases_base_calls')} a base",
                 f"{v['floor_calls']}, {per_base('floor_base_calls')} a base")
    if "7" in ran and "t7_skipped" not in v:
        bases, threads = v["BASES"], v["COLD_THREADS"]
        row(f"7. target 6's areas on a cold cache, {v['COLD_RUNS']} runs each "
            f"({v['t7_selected']} selected, {v['t7_walked']} walked, {v['t7_updates']} updated, "
            f"status {v['t7_status']}; runs {v['t7_range']} s)",
            ms(v["t7"]), f"the floor's calls from {threads} threads " + ms(v["t7_threads"])
            + f" (runs {v['t7_threads_range']} s)", v["t7_ratio"], "-", "wall <= 1.30",
            float(v["t7_ratio"]) <= 1.30 and v["t7_selected"] == bases
            and v["t7_walked"] == bases and v["t7_updates"] == "0" and v["t7_status"] == "0")
        info("7. the same against the floor's calls from one thread (not judged)",
             ms(v["t7"]), "from 1 thread " + ms(v["t7_one"]) + f" (runs {v['t7_one_range']} s)",
             v["t7_one_ratio"])

    if "8" in ran:
        bases = v["BASES"]
        row(f"8. target 6's areas, every base stale ({v['t8_dry_bases']} bases, {v['t8_dry']} "
            f"dates to update), -u FILE --all, each run on a fresh copy "
            f"({v['t8u_bases']} bases rewritten, {v['t8u_rewrites']} rewrites, "
            f"status {v['t8u_status']})",
            ms(v["t8u"]), f"without -u ({v['t8_bases']} bases, {v['t8_rewrites']} rewrites, "
            f"status {v['t8_status']}) " + ms(v["t8"]), v["t8u_ratio"], v["t8u_cpu"],
            "wall <= 1.30",
            float(v["t8u_ratio"]) <= 1.30 and v["t8u_bases"] == v["t8_bases"] == bases
            and v["t8u_rewrites"] == v["t8_rewrites"] == v["t8_dry"]
            and v["t8u_status"] == v["t8_status"] == "0")
        rewritten, held = int(v["t8u_rewrites"]), int(v["t8u_bases"])
        # The bounds of a batch: 4,096 rewrites, 256 bases (undo_format.h).
        batches, groups = math.ceil(rewritten / 4096), math.ceil(held / 256)
        # And the header's, with its directory's, and the end's.
        most = batches + groups + 3
        row(f"8. syncs of the -u run (strace): {rewritten} rewrites, {held} bases with rewrites; "
            f"at most {batches} batches of 4,096 + {groups} of 256 bases + 3",
            f"{v['t8u_syncs']} syncs", f"without -u {v['t8_syncs']} syncs", "-", "-",
            f"<= {most}", int(v["t8u_syncs"]) <= most)

    if "9" in ran:
        messages9 = v["MSG_MESSAGES"]
        row(f"9. a *.MSG area of {messages9} messages, all Local, nothing to update, -m --all "
            f"({v['msg_selected']} selected, {v['msg_walked']} walked, "
            f"{v['msg_updates']} updated, status {v['msg_status']})",
            ms(v["t9"]), "open, read header, close " + ms(v["t9_floor"]),
            v["t9_ratio"], v["t9_cpu"], "wall <= 1.20",
            float(v["t9_ratio"]) <= 1.20 and v["msg_selected"] == "1"
            and v["msg_walked"] == "1" and v["msg_updates"] == "0" and v["msg_status"] == "0")
        if "msg_calls" in v:
            per_message = lambda key: f"{int(v[key]) / int(messages9):.2f}"
            info("9. system calls (strace): all, and on each message from open to close",
                 f"{v['msg_calls']}, {per_message('msg_file_calls')} a message",
                 f"{v['msg_floor_calls']}, {per_message('msg_floor_file_calls')} a message")

    runs = int(v["RUNS"])
    few = [t for t in ("2", "8") if t in ran]
    first = (f" (target{'s' if len(few) > 1 else ''} {' and '.join(few)}: "
             f"{v['FIRST_ROUNDS']} rounds x 3 runs)" if few else "")
    print(f"velorund benchmark, commit {v['commit']}, seed {v['SEED']}; "
          f"medians over {v['ROUNDS']} rounds x {runs} runs{first}")
    if ran != ["1", "2", "3", "4", "5", "6", "7", "8", "9"]:
        print(f"targets run: {', '.join(ran)}")
    if "t7_skipped" in v:
        print(f"target 7 skipped: {v['t7_skipped']}")
    timed = ((["1", "1b"] if "1" in ran else []) + (["6"] if "6" in ran else [])
             + (["7"] if "7" in ran and "t7_skipped" not in v else [])
             + (["9"] if "9" in ran else []))
    if timed:
        names = " and ".join([", ".join(timed[:-1]), timed[-1]] if len(timed) > 1 else timed)
        growth = " and the growth table" if "1" in ran else ""
        print(f"target{'s' if len(timed) > 1 else ''} {names}{growth} timed at {v['priority']}")
    print(f"machine: {v['machine']}")
    print()
    table(("target", "measured", "yardstick", "ratio", "cpu ratio", "limit", "met"), rows)
    print()
    if "1" in ran:
        # Processor time per message, as the wall time of one size and
        # another measured a minute apart may differ by what else the
        # machine was doing.
        growth = [(int(v["QUARTER"]), "g1"), (int(v["HALF"]), "g2"), (int(messages), "t1")]
        grows, previous = [], None
        for n, key in growth:
            t, own = float(v[key]), float(v[key + "_own"])
            grows.append((f"{n:,}", f"{t * 1000:.1f} ms",
                           f"{float(v[key + '_cat']) * 1000:.1f} ms", v[key + "_ratio"],
                           v[key + "_cpu"], f"{own * 1000:.1f} ms", f"{own / n * 1e9:.0f} ns",
                           f"x{own / previous:.2f}" if previous else "-"))
            previous = own
        table(("messages", "velorund", "cat", "ratio", "cpu ratio", "velorund cpu",
               "cpu per message", "cpu vs previous"), grows)
        print()
    print("every target met" if met_all else "a target was NOT met")
    sys.exit(0 if met_all else 1)


COMMANDS = {f.__name__: f for f in (pair, median, cold, callgrind, stale, writes, bases, rewrites,
                                    syncs, calls, report)}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        sys.exit("usage: bench.py " + "|".join(COMMANDS) + " ARGUMENT...")
    COMMANDS[sys.argv[1]](*sys.argv[2:])
