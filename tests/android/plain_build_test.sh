#!/usr/bin/env bash
# A plain configure and build (no --target) for a C library without
# memfd_create, as the NDK's bionic is below API 30: the build must succeed,
# give the library, and leave out the tool and its simulated LED tree. The
# NDK itself is not on this machine; the missing declaration is stood in for
# by presetting the result of the configure check.
#
#   plain_build_test.sh CMAKE SOURCE_DIR WORK_DIR
set -euo pipefail
cmake=$1 src=$2 work=$3
rm -rf "$work"
"$cmake" -S "$src" -B "$work" -DZV_BUILD_TESTS=OFF -DZV_HAVE_MEMFD_CREATE=0 | tee "$work.log"
grep -q "zv-light not built: the target's C library does not declare memfd_create" "$work.log" \
  || { echo "FAIL: configure did not say that zv-light is left out" >&2; exit 1; }
"$cmake" --build "$work" -j4
[ -f "$work/zv_light_fac_rgb.so" ] || { echo "FAIL: no zv_light_fac_rgb.so" >&2; exit 1; }
if [ -e "$work/zv-light" ] || find "$work" -name 'libzv_led_tree*' | grep -q .; then
  echo "FAIL: the tool or the simulated LED tree was built" >&2; exit 1
fi
echo "plain build without memfd_create: zv_light_fac_rgb.so only"
