#!/usr/bin/env bash
# A plain configure and build (no --target, no tests) for a C library
# without memfd_create, as the NDK's bionic is below API 30: the build must
# succeed and give the library and the tool, which needs no memfd_create. The
# NDK itself is not on this machine; the missing declaration is stood in for
# by presetting the result of the configure check.
#
#   plain_build_test.sh CMAKE SOURCE_DIR WORK_DIR
set -euo pipefail
cmake=$1 src=$2 work=$3
rm -rf "$work"
"$cmake" -S "$src" -B "$work" -DZV_BUILD_TESTS=OFF -DZV_HAVE_MEMFD_CREATE=0 | tee "$work.log"
"$cmake" --build "$work" -j4
[ -f "$work/zv_light_fac_rgb.so" ] || { echo "FAIL: no zv_light_fac_rgb.so" >&2; exit 1; }
[ -x "$work/zv-light" ] || { echo "FAIL: no zv-light" >&2; exit 1; }
"$work/zv-light" --help >/dev/null || { echo "FAIL: zv-light --help failed" >&2; exit 1; }
echo "plain build without memfd_create: zv_light_fac_rgb.so and zv-light"
