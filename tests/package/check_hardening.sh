#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the protections of a shipped ELF file (the library or the zv-light
# tool), as built by cmake/ZvHardening.cmake:
#   - run path: every RUNPATH/RPATH entry is an absolute directory (an empty
#     entry means the current directory, a relative one a directory below it),
#   - full RELRO: a GNU_RELRO segment and BIND_NOW (FLAGS BIND_NOW or
#     FLAGS_1 NOW),
#   - a GNU_STACK segment that is not executable,
#   - the stack protector: __stack_chk_fail is imported,
#   - fortify: no printf-family function is imported in its unchecked form
#     (_FORTIFY_SOURCE=2 turns every call into the __*_chk form) and at least
#     one __*_chk function is,
#   - the control-flow property (PROPERTY, readelf -n's text such as
#     "x86 feature: IBT, SHSTK" or "AArch64 feature: BTI, PAC"): every OBJECT
#     of our own carries it, and the file carries it exactly when every START
#     file (the C library's and the compiler's start files linked into it)
#     carries it too, since the linker keeps only what all inputs have.
#
# usage: check_hardening.sh READELF PROPERTY FILE [--unfortified] [--variadic-printf-unchecked]
#                           [--start FILE...] [--objects FILE...]
#   PROPERTY "-" skips the property checks (no such protection for the target);
#   --unfortified skips the fortify check (a build without optimisation,
#   where _FORTIFY_SOURCE has no effect);
#   --variadic-printf-unchecked allows the variadic printf family unchecked
#   (printf, fprintf, sprintf, snprintf, dprintf, asprintf): the C++ compiler
#   cannot fortify them with this C library's headers (clang with glibc,
#   which fortifies them only through GCC's __builtin_va_arg_pack); the
#   va_list forms must still be checked.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 READELF PROPERTY FILE [--unfortified] [--variadic-printf-unchecked] [--start FILE...] [--objects FILE...]" >&2
  exit 2
fi
READELF=$1
PROPERTY=$2
FILE=$3
shift 3
START=()
OBJECTS=()
list=none
fortified=1
variadic_checked=1
for arg in "$@"; do
  case "$arg" in
    --unfortified) fortified=0 ;;
    --variadic-printf-unchecked) variadic_checked=0 ;;
    --start) list=start ;;
    --objects) list=objects ;;
    *)
      case "$list" in
        start) START+=("$arg") ;;
        objects) OBJECTS+=("$arg") ;;
        *) echo "$0: $arg given before --start or --objects" >&2; exit 2 ;;
      esac ;;
  esac
done

fail=0
problem() { echo "FAIL: $FILE: $*" >&2; fail=1; }

[ -f "$FILE" ] || { echo "FAIL: $FILE does not exist" >&2; exit 1; }

dynamic=$("$READELF" -d -W "$FILE")
while read -r path; do
  case ":$path:" in
    *::*) problem "run path [$path] has an empty entry (the current directory)" ;;
  esac
  IFS=: read -r -a entries <<<"$path"
  for entry in "${entries[@]+"${entries[@]}"}"; do
    [ -z "$entry" ] || [ "${entry:0:1}" = / ] || problem "run path [$path] has a relative entry '$entry'"
  done
done < <(sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p' <<<"$dynamic")

segments=$("$READELF" -l -W "$FILE")
grep -Eq '^ *GNU_RELRO ' <<<"$segments" || problem "no GNU_RELRO segment"
grep -Eq '\(FLAGS\) +BIND_NOW|\(FLAGS_1\) +Flags:.* NOW' <<<"$dynamic" || problem "not linked with BIND_NOW (-z now)"
stack=$(awk '$1 == "GNU_STACK" { print $7 }' <<<"$segments")
if [ -z "$stack" ]; then
  problem "no GNU_STACK segment (the loader would make the stack executable)"
elif [[ $stack == *E* ]]; then
  problem "GNU_STACK is executable ($stack)"
fi

imports=$("$READELF" -W --dyn-syms "$FILE" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
grep -qx '__stack_chk_fail' <<<"$imports" || problem "imports no __stack_chk_fail: built without the stack protector"
checked=$(grep -E '^__[a-z0-9_]+_chk$' <<<"$imports" | grep -vx '__stack_chk_fail' | paste -sd ' ' || true)
if [ $fortified -eq 1 ]; then
  unchecked=(vprintf vfprintf vsprintf vsnprintf vdprintf vasprintf)
  [ $variadic_checked -eq 0 ] || unchecked+=(printf fprintf sprintf snprintf dprintf asprintf)
  for f in "${unchecked[@]}"; do
    if grep -qx "$f" <<<"$imports"; then
      problem "imports $f unchecked: built without _FORTIFY_SOURCE=2"
    fi
  done
  [ -n "$checked" ] || problem "imports no __*_chk function: built without _FORTIFY_SOURCE"
fi

note=""
if [ "$PROPERTY" != - ]; then
  for obj in "${OBJECTS[@]+"${OBJECTS[@]}"}"; do
    "$READELF" -n "$obj" | grep -qF "$PROPERTY" || problem "object $obj lacks the property '$PROPERTY'"
  done
  lacking=()
  for start in "${START[@]+"${START[@]}"}"; do
    "$READELF" -n "$start" | grep -qF "$PROPERTY" || lacking+=("$start")
  done
  if "$READELF" -n "$FILE" | grep -qF "$PROPERTY"; then
    [ ${#lacking[@]} -eq 0 ] || problem "claims '$PROPERTY' though start files lack it: ${lacking[*]}"
    note="carries '$PROPERTY'"
  else
    [ ${#lacking[@]} -gt 0 ] || problem "lacks '$PROPERTY' though every object and start file carries it"
    note="no '$PROPERTY' note: the start files ${lacking[*]} lack it (${#OBJECTS[@]} objects of ours carry it)"
  fi
fi

if [ $fail -ne 0 ]; then
  exit 1
fi
runpath=$(sed -n 's/.*(\(RUNPATH\|RPATH\)).*\(\[.*\]\)$/\2/p' <<<"$dynamic" | paste -sd ' ')
echo "$FILE: run path ${runpath:-none}; RELRO, BIND_NOW, stack $stack; stack protector; fortified: $checked${note:+; $note}"
