#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Turns the benchmark's results into the tables and the chart data.

  bench_table.py --csv results.csv [--callgrind DIR --calls N]
                 [--arm64 FILE --arm64-calls N1 N2] --out DIR

Reads Google Benchmark CSV output (every repetition: the median of each
pair and the spread of its repetitions around it) and,
when given, the callgrind dumps of `format_bench --count=N` (one dump per
workload/peer pair, named by its client request) and the arm64 counts of
scripts/bench.sh (lines "workload/peer,count for N1 calls,count for N2 calls"). Writes DIR/bench-table.md
(the tables as Markdown) and DIR/bench-chart.dat (gnuplot data, ns per call),
and prints the tables.
"""
import argparse
import csv
import glob
import os
import re
import sys

PEERS = ["snprintf_s", "vsnprintf_truncated_s", "snprintf", "stbsp_snprintf", "fmt::format_to_n"]
# snprintf_s of another build of the library (format_bench --before), shown
# when the run has it.
BEFORE = "snprintf_s_before"
SHORT = {
    BEFORE: "snprintf_s before",
    "snprintf_s": "snprintf_s",
    "vsnprintf_truncated_s": "truncated_s",
    "snprintf": "glibc",
    "stbsp_snprintf": "stb",
    "fmt::format_to_n": "fmt",
}
WORKLOADS = [
    "d_255", "d_INT_MIN", "lld_LLONG_MIN", "x_s_d_p", "log_line", "s_100", "literal_200",
    "mixed_5", "f_.3", "f", "e", "g", "cut_16", "ls_wide",
]
FLOATING = {"f_.3", "f", "e", "g"}
WHAT = {
    "d_255": '"%d\\n" of 255 (the light code\'s node write)',
    "d_INT_MIN": '"%d" of INT_MIN',
    "lld_LLONG_MIN": '"%lld" of LLONG_MIN',
    "x_s_d_p": '"%08x|%-10s|%5d|%p"',
    "log_line": '"%s light = %d, brightness = %d\\n"',
    "s_100": '"%s" of a 100-byte string',
    "literal_200": "a 200-byte literal",
    "mixed_5": '"[%s] %-12s id=%5d mask=%#06x ch=%c\\n"',
    "f_.3": '"%.3f" of pi',
    "f": '"%f" of 1234.5678',
    "e": '"%e" of 1234.5678',
    "g": '"%g" of 1234.5678',
    "cut_16": "the log line into a 16-byte buffer (cut to 15 characters)",
    "ls_wide": '"%ls" of 34 wide characters, 6 of them non-ASCII (C.UTF-8)',
}


def read_times(path):
    """({(workload, peer): median ns}, {(workload, peer): spread}) from
    benchmark CSV output with every repetition. The spread is half the range
    from the fastest to the slowest repetition, as a share of the median."""
    reps = {}
    with open(path, newline="") as f:
        lines = f.read().splitlines()
    # Google Benchmark prints its context before the CSV header.
    start = next(i for i, l in enumerate(lines) if l.startswith("name,"))
    for row in csv.DictReader(lines[start:]):
        name = row["name"]
        if row.get("aggregate_name") or re.search(r"_(mean|median|stddev|cv)$", name):
            continue
        name = re.sub(r"/repeats:\d+$", "", name)
        workload, peer = name.split("/", 1)
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6}[row["time_unit"]]
        reps.setdefault((workload, peer), []).append(float(row["real_time"]) * scale)
    medians, spreads = {}, {}
    for key, values in reps.items():
        values.sort()
        n = len(values)
        median = values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2
        medians[key] = median
        spreads[key] = (values[-1] - values[0]) / 2 / median if median else 0.0
    return medians, spreads


def read_callgrind(directory, calls):
    """{(workload, peer): instructions per call} from callgrind dumps."""
    counts = {}
    for path in glob.glob(os.path.join(directory, "callgrind.out.*")):
        label, summary = None, None
        with open(path) as f:
            for line in f:
                m = re.match(r"desc: Trigger: Client Request: (.*)", line)
                if m:
                    label = m.group(1).strip()
                m = re.match(r"summary: (\d+)", line)
                if m:
                    summary = int(m.group(1))
                if label and summary is not None:
                    break
        if label and summary is not None and "/" in label:
            workload, peer = label.split("/", 1)
            counts[(workload, peer)] = summary / calls
    return counts


def read_arm64(path, n1, n2):
    """{(workload, peer): instructions per call} from the arm64 counts."""
    counts = {}
    with open(path) as f:
        for line in f:
            parts = line.strip().split(",")
            if len(parts) != 3 or "/" not in parts[0] or not parts[1] or not parts[2]:
                continue
            workload, peer = parts[0].split("/", 1)
            counts[(workload, peer)] = (int(parts[2]) - int(parts[1])) / (n2 - n1)
    return counts


# What the library formats itself (every workload but floating point) is to
# take at most these shares of glibc's and of fmt's time or instructions.
OWN_GLIBC_RATIO = 0.45
OWN_FMT_RATIO = 0.90


def verdict(workload, values):
    """Targets: own formatting at most OWN_FMT_RATIO times fmt and at most
    OWN_GLIBC_RATIO times glibc; floating point at most 1.1x glibc."""
    ours = values.get((workload, "snprintf_s"))
    glibc = values.get((workload, "snprintf"))
    fmt = values.get((workload, "fmt::format_to_n"))
    if ours is None or glibc is None:
        return "n/a"
    if workload in FLOATING:
        return "met" if ours <= 1.1 * glibc else "MISSED (%.2fx glibc)" % (ours / glibc)
    misses = []
    if ours > OWN_GLIBC_RATIO * glibc:
        misses.append("%.2fx glibc" % (ours / glibc))
    if fmt is not None and ours > OWN_FMT_RATIO * fmt:
        misses.append("%.2fx fmt" % (ours / fmt))
    return "met" if not misses else "MISSED (" + ", ".join(misses) + ")"


def peers_of(values):
    """The peers of a table: the fixed five, and the earlier build when the
    run has it."""
    return PEERS + ([BEFORE] if any(p == BEFORE for _, p in values) else [])


def table(title, values, unit_format, verdict_title, spreads=None):
    peers = peers_of(values)
    out = [title, ""]
    header = "| workload | " + " | ".join(SHORT[p] for p in peers) + " | " + verdict_title + " |"
    out.append(header)
    out.append("|" + "---|" * (len(peers) + 2))
    for w in WORKLOADS:
        ours = values.get((w, "snprintf_s"))
        cells = []
        for p in peers:
            v = values.get((w, p))
            if v is None:
                cells.append("-")
                continue
            cell = unit_format % v
            if p != "snprintf_s" and ours:
                cell += " (%.2f)" % (v / ours)
            if spreads is not None and (w, p) in spreads:
                cell += " ±%.0f%%" % (100 * spreads[(w, p)])
            cells.append(cell)
        out.append("| %s | %s | %s |" % (w, " | ".join(cells), verdict(w, values)))
    out.append("")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--csv")
    ap.add_argument("--callgrind")
    ap.add_argument("--calls", type=int, default=1)
    ap.add_argument("--arm64")
    ap.add_argument("--arm64-calls", type=int, nargs=2, default=[0, 1])
    ap.add_argument("--out", required=True)
    ap.add_argument("--note", default="")
    ap.add_argument("--repetitions", type=int, default=0)
    args = ap.parse_args()

    parts = []
    if args.note:
        parts.append(args.note + "\n")
    parts.append("Targets: what the library formats itself at most %gx fmt and at most "
                 "%gx glibc; floating point at most 1.1x glibc. Peers: snprintf_s, "
                 % (OWN_FMT_RATIO, OWN_GLIBC_RATIO) +
                 "vsnprintf_truncated_s (truncated_s), glibc snprintf, stbsp_snprintf (stb), "
                 "fmt::format_to_n (fmt); \"-\": the peer has no such directive. Time is the "
                 "measure; the instruction counts are the second view.\n")
    medians, spreads = read_times(args.csv) if args.csv else ({}, {})
    if medians:
        reps = args.repetitions
        parts.append(table("Median ns per call, wall time, every peer in one run, pinned to one "
                           "core, the repetitions of all pairs interleaved in random order%s (in "
                           "brackets: peer / snprintf_s, above 1 means snprintf_s is faster; ±: "
                           "half the range from the fastest to the slowest repetition, as a share "
                           "of the median)" % (", %d of each" % reps if reps else ""),
                           medians, "%.1f", "target", spreads))
        with open(os.path.join(args.out, "bench-chart.dat"), "w") as f:
            peers = peers_of(medians)
            f.write("workload " + " ".join('"%s"' % SHORT[p] for p in peers) + "\n")
            for w in WORKLOADS:
                row = ["%.2f" % medians[(w, p)] if (w, p) in medians else "-" for p in peers]
                f.write(w + " " + " ".join(row) + "\n")
    if args.callgrind:
        counts = read_callgrind(args.callgrind, args.calls)
        if counts:
            parts.append(table("Instructions per call, callgrind (in brackets: peer / snprintf_s)",
                               counts, "%.0f", "target, counted in instructions"))
    if args.arm64:
        n1, n2 = args.arm64_calls
        counts = read_arm64(args.arm64, n1, n2)
        if counts:
            parts.append(table("Instructions per call on 64-bit Arm, counted under qemu-aarch64 "
                               "(%d minus %d calls; in brackets: peer / snprintf_s)" % (n2, n1),
                               counts, "%.0f", "target, counted in instructions"))
    parts.append("Workloads: " + "; ".join("%s = %s" % (w, WHAT[w]) for w in WORKLOADS) + ".\n")
    text = "\n".join(parts)
    with open(os.path.join(args.out, "bench-table.md"), "w") as f:
        f.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
