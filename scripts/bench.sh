#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Benchmarks snprintf_s and vsnprintf_truncated_s against glibc snprintf,
# stb_sprintf and fmt::format_to_n on the same workloads.
#
#   scripts/bench.sh [all|time|instructions|arm64|verify] [--allow-mismatch]
#
#   time          Release build, every peer's text verified, then wall time
#                 with Google Benchmark: every peer of every workload in one
#                 run, pinned to one core (BENCH_CPU, default the last one),
#                 BENCH_REPS repetitions of each pair (default 9, at least 5)
#                 interleaved in random order, so that a change in the
#                 machine's load reaches all peers alike; prints the median
#                 ns per call, the spread of the repetitions and each peer's
#                 ratio to snprintf_s. With BENCH_BEFORE=COMMIT the library
#                 of that commit (built from git archive in
#                 build-bench/before-COMMIT) runs in the same run as the peer
#                 "snprintf_s before".
#   instructions  instructions per call under valgrind --tool=callgrind
#                 (BENCH_CALLS calls per pair, default 2000).
#   arm64         instructions per call on 64-bit Arm: the benchmark cross
#                 built, each pair run under qemu-aarch64 -singlestep -d
#                 exec,nochain (one log line per executed instruction) for
#                 ARM64_CALLS1 and ARM64_CALLS2 calls (default 100 and 600);
#                 the difference over the difference in calls takes start-up,
#                 verification and warm-up out.
#   all           all three (default), the stack usage of the engine, and
#                 the chart docs/bench.svg (times) with docs/bench-table.md
#                 (times first, then the instruction counts).
#   verify        only the text comparison of every peer.
#
# --allow-mismatch times the pairs that agree with glibc even when others
# differ (the default stops at the first verification report with a
# difference that is not one of the peers' known ones).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build-bench"
MODE=${1:-all}
[ $# -gt 0 ] && shift
EXTRA=("$@")
CPU=${BENCH_CPU:-$(($(nproc) - 1))}
REPS=${BENCH_REPS:-9}
if [ "$REPS" -lt 5 ]; then
  echo "bench.sh: BENCH_REPS must be 5 or more (a median and a spread)" >&2
  exit 2
fi
BEFORE=${BENCH_BEFORE:-}
CALLS=${BENCH_CALLS:-2000}
OUT="$BUILD/results"

case "$MODE" in
  all | time | instructions | arm64 | verify) ;;
  *) echo "usage: scripts/bench.sh [all|time|instructions|arm64|verify] [--allow-mismatch]" >&2; exit 2 ;;
esac

echo "=== build (Release) in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCH=ON \
  -DZV_BUILD_TESTS=OFF -DZV_STACK_USAGE=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target format_bench >/dev/null
BIN="$BUILD/bench/format_bench"
mkdir -p "$OUT"

BEFORE_ARGS=()
BEFORE_NOTE=""
if [ -n "$BEFORE" ]; then
  FULL=$(git rev-parse --verify "$BEFORE^{commit}")
  BEFORE_LIB=$(scripts/commit_library.sh "$FULL" "$BUILD/before-${FULL:0:12}" Release)
  BEFORE_ARGS=(--before="$BEFORE_LIB")
  BEFORE_NOTE=" Peer snprintf_s before: snprintf_s of ${FULL:0:12}, in the same run."
fi

echo "=== verification"
"$BIN" --verify-only "${BEFORE_ARGS[@]}" "${EXTRA[@]}" | tee "$OUT/verify.txt"

if [ "$MODE" = verify ]; then
  exit 0
fi

CSV_ARGS=()
if [ "$MODE" = all ] || [ "$MODE" = time ]; then
  echo "=== wall time on CPU $CPU, $REPS repetitions of each pair, interleaved"
  taskset -c "$CPU" "$BIN" "${BEFORE_ARGS[@]}" "${EXTRA[@]}" \
    --benchmark_enable_random_interleaving=true --benchmark_repetitions="$REPS" \
    --benchmark_min_time=0.1 --benchmark_format=csv >"$OUT/time.csv" 2>"$OUT/time.log"
  CSV_ARGS=(--csv "$OUT/time.csv" --repetitions "$REPS")
fi

CG_ARGS=()
if [ "$MODE" = all ] || [ "$MODE" = instructions ]; then
  echo "=== instructions under callgrind, $CALLS calls per pair"
  rm -rf "$OUT/callgrind" && mkdir -p "$OUT/callgrind"
  valgrind --tool=callgrind --callgrind-out-file="$OUT/callgrind/callgrind.out" \
    "$BIN" --count="$CALLS" "${BEFORE_ARGS[@]}" "${EXTRA[@]}" >/dev/null 2>"$OUT/callgrind.log"
  CG_ARGS=(--callgrind "$OUT/callgrind" --calls "$CALLS")
fi

ARM_ARGS=()
if [ "$MODE" = all ] || [ "$MODE" = arm64 ]; then
  ARM_BUILD="$ROOT/build-bench-arm64"
  echo "=== arm64: cross build (Release) in $ARM_BUILD"
  cmake -S "$ROOT" -B "$ARM_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCH=ON -DZV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$ARM_BUILD" -j"$(nproc)" --target format_bench >/dev/null
  ARM_BIN="$ARM_BUILD/bench/format_bench"
  N1=${ARM64_CALLS1:-100}
  N2=${ARM64_CALLS2:-600}
  echo "=== arm64: instructions under qemu-aarch64, $N1 and $N2 calls per pair"
  # One count: the log goes through a pipe to grep, never to the disk.
  arm_count() {
    local fifo
    fifo=$(mktemp -u "$OUT/qemu-log.XXXXXX")
    mkfifo "$fifo"
    grep -c '^Trace' "$fifo" >"$fifo.count" &
    # The pairs were listed after the verification: none is left to stop at.
    qemu-aarch64 -singlestep -d exec,nochain -D "$fifo" "$ARM_BIN" --count="$1" --only="$2" \
      --allow-mismatch >/dev/null 2>&1
    wait
    cat "$fifo.count"
    rm -f "$fifo" "$fifo.count"
  }
  export -f arm_count
  export ARM_BIN OUT N1 N2
  # --list prints the verification report first, then the pairs.
  qemu-aarch64 "$ARM_BIN" --list "${EXTRA[@]}" | grep -E '^[A-Za-z0-9_.]+/[A-Za-z_:]+$' |
    xargs -P "$(nproc)" -I{} bash -c 'echo "{},$(arm_count $N1 {}),$(arm_count $N2 {})"' \
    >"$OUT/arm64.csv"
  ARM_ARGS=(--arm64 "$OUT/arm64.csv" --arm64-calls "$N1" "$N2")
fi

MACHINE="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs; $(uname -sr); \
$(ldd --version | head -1 | sed 's/.*) //' | sed 's/^/glibc /'); $(c++ --version | head -1)"
DATE=$(date -u '+%Y-%m-%d %H:%M UTC')
NOTE="Machine: $MACHINE. Measured $DATE.$BEFORE_NOTE"

echo "=== results"
python3 "$ROOT/scripts/bench_table.py" "${CSV_ARGS[@]}" "${CG_ARGS[@]}" "${ARM_ARGS[@]}" \
  --out "$OUT" --note "$NOTE"

echo "=== stack usage (-fstack-usage, bytes)"
# The formatter's own frames; variadic functions show up with a bare ")".
find "$BUILD/format" -name '*.su' -exec cat {} + | sed 's#^.*/format/#format/#' | sort |
  awk -F'\t' '{printf "  %-100s %6s  %s\n", $1, $2, $3}' >"$OUT/stack.txt"
cat "$OUT/stack.txt"

if [ "$MODE" = all ]; then
  mkdir -p "$ROOT/docs"
  cp "$OUT/bench-table.md" "$ROOT/docs/bench-table.md"
  gnuplot <<EOF
set terminal svg size 1100,560 dynamic font "sans,11" background rgb "white"
set output "$ROOT/docs/bench.svg"
set termoption noenhanced
set title "Median wall time in ns per call (lower is better), all peers in one interleaved run, 256-byte buffer unless noted"
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set yrange [1:*]
set ylabel "ns per call (log scale)"
set xtics rotate by -35 scale 0
set key top left horizontal
set grid ytics
set datafile missing "-"
set bmargin 7
set label 1 "$NOTE" at screen 0.01, screen 0.02 font "sans,9"
plot for [i=2:$(($(head -1 "$OUT/bench-chart.dat" | grep -o '"[^"]*"' | wc -l) + 1))] \
     "$OUT/bench-chart.dat" using i:xtic(1) title columnheader(i)
EOF
  echo "chart: docs/bench.svg, table: docs/bench-table.md"
fi
