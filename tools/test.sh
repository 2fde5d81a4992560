#!/usr/bin/env bash
# Sets up the machine, builds the library and its tests, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# Each stage prints its start time; when the next one starts (or the run
# ends) its duration is printed and kept for the summary.
STAGE_NAME=""
STAGE_START=0
STAGE_TIMES=()
end_stage() {
  if [ -n "$STAGE_NAME" ]; then
    local took=$((SECONDS - STAGE_START))
    echo "=== $STAGE_NAME: ${took}s"
    STAGE_TIMES+=("$(printf '  %-44s %6ds' "$STAGE_NAME" "$took")")
  fi
  STAGE_NAME=""
}
stage() {
  end_stage
  STAGE_NAME=$1
  STAGE_START=$SECONDS
  echo; echo "=== $1 ($(date +%T))"
}
SECONDS=0

stage "setup"
tools/setup.sh

stage "native build and tests"
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$ROOT/build" -j"$JOBS"
(cd "$ROOT/build" && ctest --output-on-failure -j"$JOBS")

# The same suite built for 64-bit Arm; ctest runs every test program under
# qemu-aarch64 (the toolchain file's CMAKE_CROSSCOMPILING_EMULATOR).
stage "arm64 cross build and tests (qemu-aarch64)"
cmake -S "$ROOT" -B "$ROOT/build-arm64" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/aarch64-linux-gnu.cmake"
cmake --build "$ROOT/build-arm64" -j"$JOBS"
(cd "$ROOT/build-arm64" && ctest --output-on-failure -j"$JOBS")

end_stage
echo
echo "stage times:"
printf '%s\n' "${STAGE_TIMES[@]}"
echo "all tests passed in ${SECONDS}s"
