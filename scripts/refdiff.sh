#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compares this tree's library with the one built from an earlier commit:
# every entry point, generated formats of every family, whole destinations.
#
#   scripts/refdiff.sh [COMMIT] [FORMATS] [SEED]
#
# COMMIT (default dbb1164) is unpacked with git archive and its .so built in
# build-refdiff/ref-COMMIT by scripts/commit_library.sh (kept for later runs);
# this tree's .so is built in build-refdiff/current. Both are loaded by
# tests/refdiff/refdiff.cpp (built here with libffi), which prints the count
# of calls and of differences and fails on any difference.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
COMMIT=${1:-dbb1164}
FORMATS=${2:-300000}
SEED=${3:-0x5eed1234}
OUT="$ROOT/build-refdiff"
JOBS=$(( $(nproc) < 8 ? $(nproc) : 8 ))
mkdir -p "$OUT"

FULL=$(git rev-parse --verify "$COMMIT^{commit}")
REF_LIB=$(scripts/commit_library.sh "$FULL" "$OUT/ref-${FULL:0:12}" RelWithDebInfo)

echo "refdiff: building this tree's library"
cmake -S "$ROOT" -B "$OUT/current" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$OUT/current" -j"$JOBS" --target zv_light_fac_rgb >/dev/null

c++ -std=c++17 -O2 -Wall -Wextra -o "$OUT/refdiff" "$ROOT/tests/refdiff/refdiff.cpp" -lffi -ldl
"$OUT/refdiff" "$REF_LIB" "$OUT/current/zv_light_fac_rgb.so" "$FORMATS" "$SEED"
