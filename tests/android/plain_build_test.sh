#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A plain configure and build (no --target) for a C library without
# memfd_create, as the NDK's bionic is below API 30: the build must succeed,
# give the library and the tool without its simulated LED tree. The
# NDK itself is not on this machine; the missing declaration is stood in for
# by presetting the result of the configure check.
#
#   plain_build_test.sh CMAKE SOURCE_DIR WORK_DIR
set -euo pipefail
cmake=$1 src=$2 work=$3
rm -rf "$work"
"$cmake" -S "$src" -B "$work" -DZV_BUILD_TESTS=OFF -DZV_HAVE_MEMFD_CREATE=0 | tee "$work.log"
grep -q "zv-light built without --simulate: the target's C library does not declare memfd_create" "$work.log" \
  || { echo "FAIL: configure did not say that --simulate is left out" >&2; exit 1; }
"$cmake" --build "$work" -j4
[ -f "$work/zv_light_fac_rgb.so" ] || { echo "FAIL: no zv_light_fac_rgb.so" >&2; exit 1; }
[ -x "$work/zv-light" ] || { echo "FAIL: no zv-light" >&2; exit 1; }
if find "$work" -name 'libzv_led_sim*' | grep -q .; then
  echo "FAIL: the simulated LED tree was built" >&2; exit 1
fi
out=$("$work/zv-light" --simulate get 2>&1) && { echo "FAIL: zv-light accepted --simulate" >&2; exit 1; }
grep -q -- "--simulate is not part of this build" <<<"$out" \
  || { echo "FAIL: zv-light --simulate said: $out" >&2; exit 1; }
echo "plain build without memfd_create: zv_light_fac_rgb.so and zv-light without --simulate"
