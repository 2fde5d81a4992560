#!/usr/bin/env bash
# Sets up the machine, builds the library and zv-light, and sets the LED on a
# simulated LED tree: zv-light --simulate set COLOUR (default '#FF8000').
#
#   tools/light.sh                 # set '#FF8000'
#   tools/light.sh 0,255,0         # arguments go to `zv-light --simulate set`
#   tools/light.sh '#0000FF' --light 1
#
# BUILD_DIR overrides the build directory (default: build/ under the repository).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=$(nproc 2>/dev/null || echo 2)

tools/setup.sh
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$JOBS" --target zv-light

if [ $# -eq 0 ]; then
  set -- '#FF8000'
fi
echo
printf '+ zv-light --simulate set'
printf " '%s'" "$@"
echo
exec "$BUILD_DIR/zv-light" --simulate set "$@"
