#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the shipped library of an earlier commit, for the scripts that run
# it beside this tree's (scripts/refdiff.sh, scripts/bench.sh): the commit is
# unpacked with git archive into DIR/src and built in DIR/build, and kept
# there for later runs. Prints the path of its zv_light_fac_rgb.so.
#
#   scripts/commit_library.sh COMMIT DIR BUILD_TYPE
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: scripts/commit_library.sh COMMIT DIR BUILD_TYPE" >&2; exit 2; }
commit=$1 dir=$2 type=$3
cd "$(dirname "$0")/.."
full=$(git rev-parse --verify "$commit^{commit}")
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
if [ ! -f "$dir/build/zv_light_fac_rgb.so" ]; then
  echo "building the library of ${full:0:12} ($type) in $dir" >&2
  rm -rf "$dir" && mkdir -p "$dir/src"
  git archive "$full" | tar -x -C "$dir/src"
  cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE="$type" -DZV_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir/build" -j"$jobs" --target zv_light_fac_rgb >/dev/null
fi
echo "$dir/build/zv_light_fac_rgb.so"
