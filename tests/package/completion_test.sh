#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# zv-light's bash completion: commands until one is given, options wherever
# a word starts with '-', colour names for set's operand only, files (marked
# as file names for readline) after --library, nothing past a command's
# operands.
#
#   completion_test.sh COMPLETION_FILE
set -euo pipefail
source "$1"
complete -p zv-light | grep -q -- '-F _zv_light' || { echo "FAIL: no completion for zv-light" >&2; exit 1; }
# compopt works only while readline runs a completion; this stand-in records
# what the completion asked of it.
compopt() { compopt_args+="$* "; }
fail=0
# check EXPECTED_WORDS EXPECTED_COMPOPT WORD... (the last word is the one completed)
check() {
  local expected=$1 expected_compopt=$2; shift 2
  COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); compopt_args=
  _zv_light || true  # (set -e does not apply inside: compgen fails when nothing matches)
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$expected" ]; then
    echo "FAIL: zv-light ${*:2} -> '$got', expected '$expected'" >&2; fail=1
  fi
  if [ "${compopt_args% }" != "$expected_compopt" ]; then
    echo "FAIL: zv-light ${*:2}: compopt '${compopt_args% }', expected '$expected_compopt'" >&2; fail=1
  fi
}
commands="set get status list alwayson"
options="--light --json -m --machine -q --quiet --library --simulate -V --version -h --help"
check "set status" "" zv-light s
check "$commands" "" zv-light ""
check "get" "" zv-light --json g
check "get" "" zv-light --library /x g
check "get" "" zv-light --library = /x g
check "--light --library" "" zv-light --li
check "--machine" "" zv-light --ma
check "$options" "" zv-light -
check "red" "" zv-light set re
check "magenta" "" zv-light set m
check "red" "" zv-light --simulate set re
check "red" "" zv-light set --json re
# An option after the command, and nothing but options once the operands are there.
check "--json" "" zv-light set --j
check "--json" "" zv-light get --j
check "--json" "" zv-light set red --j
check "" "" zv-light get ""
check "" "" zv-light status ""
check "" "" zv-light set red ""
check "" "" zv-light set -16777216 ""
check "" "" zv-light set 0xFF0000 --json ""
check "" "" zv-light alwayson 1 ""
check "off black white red green blue yellow cyan magenta orange" "" zv-light -- set ""
check "" "" zv-light set -- --j
check "0" "" zv-light set red --light ""
check "$1" "-o filenames" zv-light --library "$1"
check "$1" "-o filenames" zv-light get --library "$1"
check "$1" "-o filenames" zv-light --library = "$1"
[ "$fail" -eq 0 ] && echo "bash completion of zv-light: commands, options, colours, files, nothing past the operands"
