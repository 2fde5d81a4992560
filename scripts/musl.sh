#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the formatter against musl, a second C library (Debian's musl,
# musl-dev, musl-tools), and runs its expectations there:
# tests/musl/musl_format_test.c, a C program (the formatter needs no C++
# runtime), linked statically with musl. The formatter's C++ sources are
# compiled by clang with libc++'s headers over musl's
# (-D_LIBCPP_HAS_MUSL_LIBC), warning-free under -Wall -Wextra -Werror; this
# compiles and runs the float family's and the multibyte code's branches
# for C libraries other than glibc.
#
#   scripts/musl.sh            # into build-musl/ (BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
OUT=${BUILD_DIR:-$ROOT/build-musl}
CXX=${MUSL_CXX:-clang++-14}
command -v musl-gcc >/dev/null || { echo "musl.sh: no musl-gcc (scripts/setup.sh installs musl-tools)" >&2; exit 1; }
command -v "$CXX" >/dev/null || { echo "musl.sh: no $CXX" >&2; exit 1; }

LIBCXX_INCLUDE=/usr/lib/llvm-14/include/c++/v1
[ -f "$LIBCXX_INCLUDE/cstdio" ] || { echo "musl.sh: no libc++ headers in $LIBCXX_INCLUDE (libc++-14-dev)" >&2; exit 1; }
MUSL_INCLUDE=/usr/include/$(uname -m)-linux-musl
[ -f "$MUSL_INCLUDE/stdio.h" ] || { echo "musl.sh: no musl headers in $MUSL_INCLUDE (musl-dev)" >&2; exit 1; }
RESOURCE_INCLUDE=$("$CXX" -print-resource-dir)/include

mkdir -p "$OUT"
CXXFLAGS=(-std=c++17 -O2 -g -Wall -Wextra -Werror -fno-exceptions -fno-rtti -fvisibility=hidden
  -nostdinc -isystem "$LIBCXX_INCLUDE" -isystem "$RESOURCE_INCLUDE" -isystem "$MUSL_INCLUDE"
  -D_LIBCPP_HAS_MUSL_LIBC -I"$ROOT/include" -I"$ROOT/format")
objects=()
for src in "$ROOT"/format/*.cpp "$ROOT/tests/musl/codeset_probe.cpp"; do
  obj="$OUT/$(basename "$src" .cpp).o"
  "$CXX" "${CXXFLAGS[@]}" -c "$src" -o "$obj"
  objects+=("$obj")
done
# Nothing of a C++ runtime may be needed: the link below has none. Every
# symbol the objects leave undefined is one of their own or the C library's.
nm -u "${objects[@]}" | awk 'NF == 2 { print $2 }' | sort -u >"$OUT/undefined.txt"
nm --defined-only "${objects[@]}" | awk 'NF == 3 { print $3 }' | sort -u >"$OUT/defined.txt"
if comm -23 "$OUT/undefined.txt" "$OUT/defined.txt" | grep -E '^(_Z|__cxa_|__gxx_)' >&2; then
  echo "musl.sh: the formatter's objects need the C++ runtime (above)" >&2
  exit 1
fi
musl-gcc -std=c11 -O2 -g -Wall -Wextra -Werror -static -I"$ROOT/include" \
  -o "$OUT/musl_format_test" "$ROOT/tests/musl/musl_format_test.c" "${objects[@]}"
"$OUT/musl_format_test"
