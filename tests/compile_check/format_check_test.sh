#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compile-time checks of the public header's format attributes.
#
#   format_check_test.sh mismatch CC INCLUDE_DIR
#       each call of mismatch.c fails under -Werror=format, and compiles once
#       KEL_FORMAT_NO_PRINTF_CHECK is defined
#   format_check_test.sh examples CC CXX INCLUDE_DIR LIGHT_SOURCE [-I...]
#       the header's documented examples compile without a warning as C and
#       C++ under -Wall -Wextra -Wformat=2 -Werror, and so does the library's
#       own formatting call site (the light source)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail=0

mode=${1:-}; shift || true
case "$mode" in
mismatch)
  cc=$1 inc=$2
  for c in 1 2 3 4 5; do
    line=$(grep -n "^#\(el\)\?if KEL_CASE == $c\$" "$HERE/mismatch.c" | cut -d: -f1)
    line=$((line + 1))
    if "$cc" -Wall -Werror=format -I"$inc" -DKEL_CASE=$c -c "$HERE/mismatch.c" -o "$work/m.o" 2>"$work/err"; then
      echo "FAIL: case $c compiled: $(sed -n ${line}p "$HERE/mismatch.c")" >&2; fail=1
    elif ! grep -Eq "mismatch.c:$line:.*error: .*\[-Werror(=|,-W)format" "$work/err"; then
      echo "FAIL: case $c failed without a format error at mismatch.c:$line:" >&2; cat "$work/err" >&2; fail=1
    elif ! "$cc" -Wall -Werror=format -I"$inc" -DKEL_CASE=$c -DKEL_FORMAT_NO_PRINTF_CHECK \
        -c "$HERE/mismatch.c" -o "$work/m.o"; then
      echo "FAIL: case $c does not compile with KEL_FORMAT_NO_PRINTF_CHECK" >&2; fail=1
    else
      echo "ok: case $c: $(grep -m1 -o 'error: .*' "$work/err")"
    fi
  done
  ;;
examples)
  cc=$1 cxx=$2 inc=$3 light=$4; shift 4
  # The examples are the lines indented by five spaces (" *     code") in
  # the header's comment from "Examples" on to the text after them.
  examples=$(sed -n '/^ \* Examples/,/^ \* [^ ]/s/^ \*     //p' "$inc/kel_format.h")
  [ -n "$examples" ] || { echo "FAIL: no examples in $inc/kel_format.h" >&2; exit 1; }
  {
    echo '#include <stddef.h>'
    echo '#include "kel_format.h"'
    echo 'int examples(void);'
    echo 'int examples(void) {'
    echo "$examples"
    echo 'return n; }'
  } >"$work/examples.c"
  cp "$work/examples.c" "$work/examples.cpp"
  flags=(-Wall -Wextra -Wformat=2 -Werror -I"$inc")
  "$cc" "${flags[@]}" -c "$work/examples.c" -o "$work/c.o" || { echo "FAIL: examples as C" >&2; fail=1; }
  "$cxx" "${flags[@]}" -c "$work/examples.cpp" -o "$work/cpp.o" || { echo "FAIL: examples as C++" >&2; fail=1; }
  "$cxx" -std=c++17 -Wall -Wextra -Werror=format -I"$inc" "$@" -fsyntax-only "$light" \
    || { echo "FAIL: the light source's formatting calls" >&2; fail=1; }
  [ $fail -ne 0 ] || echo "ok: $(wc -l <<<"$examples") example lines and $(basename "$light") compile cleanly"
  ;;
*)
  echo "usage: see the head of $0" >&2; exit 2 ;;
esac
exit $fail
