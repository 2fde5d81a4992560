#!/usr/bin/env bash
# zv-light's bash completion: commands, options, colour names after set and
# files after --library.
#
#   completion_test.sh COMPLETION_FILE
set -euo pipefail
source "$1"
complete -p zv-light | grep -q -- '-F _zv_light' || { echo "FAIL: no completion for zv-light" >&2; exit 1; }
fail=0
check() {
  local expected=$1; shift
  COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
  _zv_light
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$expected" ]; then
    echo "FAIL: zv-light $* -> '$got', expected '$expected'" >&2; fail=1
  fi
}
check "set status" zv-light s
check "get" zv-light --json g
check "--light --library" zv-light --li
check "--machine" zv-light --ma
check "red" zv-light set re
check "magenta" zv-light set m
check "0" zv-light set red --light ""
check "$1" zv-light --library "$1"
[ "$fail" -eq 0 ] && echo "bash completion of zv-light: commands, options, colours, files"
