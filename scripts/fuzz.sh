#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer fuzzers (clang, ASan + UBSan) in build-fuzz and runs
# each for SECONDS seconds (default 60), both at once, starting from the seed
# corpus in fuzz/corpus/<name> plus what earlier runs found (kept in
# build-fuzz/corpus-<name>). Fails on any finding: a crash, a sanitizer
# report, a leak, a timeout or a broken invariant; the input that caused it
# is written to build-fuzz/artifacts/. Prints executions and coverage. Each
# input formats in one of nine locales; the build makes the seven that are
# not the system's with localedef in build-fuzz/locales (fuzz/fuzz_locales.h).
#
#   scripts/fuzz.sh          # 60 s each
#   scripts/fuzz.sh 3600     # one hour each
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_EACH=${1:-60}
BUILD="$ROOT/build-fuzz"
FUZZERS=(raw_format_fuzzer differential_fuzzer)

# The fuzzers' leak suppression matches a function name: first show that
# clang's runtime names frames (scripts/sanitizers.sh).
source scripts/sanitizers.sh
zv_sanitizer_env
zv_sanitizer_check clang "$BUILD/sanitizer-check" -fsanitize=address,undefined -fno-omit-frame-pointer

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZV_BUILD_FUZZERS=ON -DZV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc 2>/dev/null || echo 2)" --target "${FUZZERS[@]}" >/dev/null

mkdir -p "$BUILD/artifacts"
pids=()
for f in "${FUZZERS[@]}"; do
  name=${f%_fuzzer}
  name=${name%_format}
  work="$BUILD/corpus-$name"
  mkdir -p "$work"
  extra=()
  if [ "$name" = raw ]; then
    # Formats up to 1 KB from the start, and the format language's tokens:
    # faults may need a long directive.
    extra=(-max_len=1024 -len_control=0 -dict="$ROOT/fuzz/format.dict")
  fi
  "$BUILD/fuzz/$f" -max_total_time="$SECONDS_EACH" -timeout=120 -rss_limit_mb=4096 "${extra[@]}" \
    -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$f-" \
    "$work" "$ROOT/fuzz/corpus/$name" >"$BUILD/$f.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!FUZZERS[@]}"; do
  f=${FUZZERS[$i]}
  if ! wait "${pids[$i]}"; then
    status=1
    echo "fuzz: $f FOUND A FAULT; log: $BUILD/$f.log" >&2
    grep -a -E 'FINDING|ERROR|SUMMARY|runtime error|Test unit written' "$BUILD/$f.log" | head -20 >&2 || true
  fi
  cov=$(grep -a -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE).*cov:' "$BUILD/$f.log" | tail -1 |
        sed -E 's/.*(cov: [0-9]+ ft: [0-9]+ corp: [0-9]+\/[^ ]+).*/\1/')
  execs=$(grep -a 'stat::number_of_executed_units' "$BUILD/$f.log" | awk '{print $2}')
  rate=$(grep -a 'stat::average_exec_per_sec' "$BUILD/$f.log" | awk '{print $2}')
  echo "fuzz: $f: ${execs:-?} executions in ${SECONDS_EACH}s, ${rate:-?}/s, $cov"
done
exit $status
