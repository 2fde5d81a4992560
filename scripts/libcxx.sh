#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The toolchain of the Android platform build, as far as this machine has
# it: the whole suite built with clang and LLVM's libc++ (-stdlib=libc++)
# and run by ctest, every warning an error (-Wall -Wextra -Werror).
# Debian's GoogleTest is built for libstdc++, so GoogleTest is built once
# from /usr/src/googletest with -stdlib=libc++ and kept under the build
# directory (rebuilt when clang or the GoogleTest sources change).
#
#   scripts/libcxx.sh            # into build-libcxx/ (BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
OUT=${BUILD_DIR:-$ROOT/build-libcxx}
CC=${LIBCXX_CC:-clang-14}
CXX=${LIBCXX_CXX:-clang++-14}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
[ -f /usr/lib/llvm-14/include/c++/v1/string ] ||
  { echo "libcxx.sh: no libc++ headers (scripts/setup.sh installs libc++-14-dev libc++abi-14-dev)" >&2; exit 1; }
[ -f /usr/src/googletest/CMakeLists.txt ] ||
  { echo "libcxx.sh: no /usr/src/googletest (package googletest, pulled in by libgtest-dev)" >&2; exit 1; }

GTEST=$OUT/googletest
stamp="$("$CXX" --version | head -1); googletest $(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown)"
if [ ! -f "$GTEST/lib/libgtest.a" ] || [ "$(cat "$GTEST/stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$OUT/googletest-build" "$GTEST"
  cmake -S /usr/src/googletest -B "$OUT/googletest-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="-stdlib=libc++" \
    -DCMAKE_INSTALL_PREFIX="$GTEST" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$OUT/googletest-build" -j"$JOBS" >/dev/null
  cmake --install "$OUT/googletest-build" >/dev/null
  echo "$stamp" >"$GTEST/stamp"
  rm -rf "$OUT/googletest-build"
  echo "libcxx.sh: GoogleTest built for libc++ into $GTEST"
else
  echo "libcxx.sh: GoogleTest for libc++ from $GTEST"
fi

LIBCXX="-stdlib=libc++"
cmake -S "$ROOT" -B "$OUT/tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_CXX_FLAGS="$LIBCXX" \
  -DCMAKE_EXE_LINKER_FLAGS="$LIBCXX" -DCMAKE_SHARED_LINKER_FLAGS="$LIBCXX" \
  -DCMAKE_MODULE_LINKER_FLAGS="$LIBCXX" -DCMAKE_PREFIX_PATH="$GTEST" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$OUT/tree" -j"$JOBS"
# Every program must use libc++, none libstdc++.
for f in "$OUT/tree/zv_light_fac_rgb.so" "$OUT/tree/tests/format_tests"; do
  if readelf -d "$f" | grep -q 'libstdc++'; then
    echo "libcxx.sh: $f links libstdc++" >&2
    exit 1
  fi
  readelf -d "$f" | grep -q 'libc++\.so' || { echo "libcxx.sh: $f does not link libc++" >&2; exit 1; }
done
# The checks that no compiler takes part in (Android.bp under Soong, the
# device kit, the licence lines, the plain configure of the NDK check) ran in
# the native tree already.
(cd "$OUT/tree" && ctest --output-on-failure -j"$JOBS" \
  -E '^(android_bp_.*|shipped_android_bp.*|device_.*|source_licence|plain_build_without_memfd_create|light_sh_json_parses)$')
