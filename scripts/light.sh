#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the main job needs (scripts/setup.sh main: a C++ compiler,
# make, CMake, liblog), builds the library and zv-light, and runs a zv-light
# command, by default `set '#FF8000'`. Where the machine has no red, green and
# blue LED-class devices (a build host) the command runs on a simulated LED
# tree (zv-light --simulate); on a board that has them, on the real LEDs.
#
#   scripts/light.sh                  # set '#FF8000'
#   scripts/light.sh 0,255,0          # a colour alone: set it
#   scripts/light.sh yellow --json
#   scripts/light.sh get              # any zv-light command: get, status, list, alwayson, set
#   scripts/light.sh alwayson 1 1
#   scripts/light.sh --json list
#
# Standard output carries zv-light's output alone (scripts/light.sh --json list |
# python3 -m json.tool); set-up, build and the command line go to standard error.
# BUILD_DIR overrides the build directory (default: build/ under the repository).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=$(nproc 2>/dev/null || echo 2)

scripts/setup.sh main >&2
# A new build directory is configured for RelWithDebInfo without the tests,
# whose GoogleTest the main job does not install (scripts/test.sh turns them
# on); one that exists keeps its own configuration (a test runs this script
# in its own build tree, which must not be reconfigured and rebuilt under the
# other tests).
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=OFF >&2
fi
cmake --build "$BUILD_DIR" -j"$JOBS" --target zv-light >&2

# The first word that is neither an option nor an option's value is the
# command; when it is not one of zv-light's, `set` goes in front of it.
args=("$@")
command_at=-1
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[$i]}" in
    --library | --light) i=$((i + 1)) ;;
    -[0-9]*) command_at=$i; break ;;
    -*) ;;
    *) command_at=$i; break ;;
  esac
done
if [ "$command_at" -lt 0 ]; then
  args+=(set '#FF8000')
else
  case "${args[$command_at]}" in
    set | get | status | list | alwayson) ;;
    *) args=("${args[@]:0:$command_at}" set "${args[@]:$command_at}") ;;
  esac
fi

simulate=(--simulate)
if [ -e /sys/class/leds/red/brightness ] && [ -e /sys/class/leds/green/brightness ] &&
  [ -e /sys/class/leds/blue/brightness ]; then
  simulate=()
fi
{
  echo
  printf '+ zv-light'
  printf " '%s'" "${simulate[@]}" "${args[@]}"
  echo
} >&2
exec "$BUILD_DIR/zv-light" "${simulate[@]}" "${args[@]}"
