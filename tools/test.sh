#!/usr/bin/env bash
# Sets up the machine, builds the library and its tests, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

stage() { echo; echo "=== $1 ($(date +%T))"; }
SECONDS=0

stage "setup"
tools/setup.sh

stage "native build and tests"
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$ROOT/build" -j"$JOBS"
(cd "$ROOT/build" && ctest --output-on-failure -j"$JOBS")

echo
echo "all tests passed in ${SECONDS}s"
