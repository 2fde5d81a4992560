#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that a built zv_light_fac_rgb.so is the library we ship:
#   - an ELF shared object for the expected machine,
#   - named without a "lib" prefix,
#   - whose dynamic symbol table exports exactly the public functions, with
#     default visibility and no symbol version,
#   - and whose imports are only the Android log call, the C library
#     functions it is built on (file access, memory, vsprintf or its
#     fortified form, the multibyte conversions, string primitives), the
#     C++ runtime behind the node-path strings, the compiler's own support
#     routines, and the weak hooks every toolchain's start files reference.
#     Any other import (another printf, stdio, environment or locale calls,
#     ...) fails the check.
#
# usage: check_exports.sh READELF LIBRARY MACHINE [RUNTIME]
#   MACHINE is readelf's "Machine:" text, e.g. "AArch64" or
#   "Advanced Micro Devices X86-64".
#   RUNTIME is the C++ runtime the library was linked with: libstdc++ (GCC's,
#   the default) or libc++ (LLVM's, which clang links with -stdlib=libc++
#   and Soong always).
set -euo pipefail

if [ $# -ne 3 ] && [ $# -ne 4 ]; then
  echo "usage: $0 READELF LIBRARY MACHINE [RUNTIME]" >&2
  exit 2
fi
READELF=$1
LIB=$2
MACHINE=$3
RUNTIME=${4:-libstdc++}

fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

# The public functions of the library, in the order of the public headers.
EXPECTED_EXPORTS=(
  ZvSetLightBrightness
  ZvSetLedAlwaysonStatus
  snprintf_s
  vsnprintf_s
  snprintf_truncated_s
  vsnprintf_truncated_s
  GetQmKelmorVersion
  KelVsnprintfImpl
  wctomb
  mbtowc
)

# Functions the library may take from the system libraries.
LOG_IMPORTS=(__android_log_print)
LIBC_IMPORTS=(
  open write close fcntl
  malloc free memset memcpy strlen
  vsprintf wcrtomb mbrtowc mbsinit
  # vsprintf in a fortified build (_FORTIFY_SOURCE=2)
  __vsprintf_chk
  # The locale's decimal point and character set, and errno (put back as
  # the caller had it).
  nl_langinfo localeconv __errno_location __errno
  # Run-time support referenced by compiled C++ code: static destructors,
  # their unload hook and the stack protector.
  __cxa_atexit __cxa_finalize __stack_chk_fail __stack_chk_guard
)
# Other C library string and memory primitives (strchr, memcmp, strchrnul,
# ...): pure functions on the caller's buffers, bound to the C library.
LIBC_STRING_RE='^(memchr|memrchr|memcmp|memmove|strchr|strrchr|strchrnul|strnlen|strcmp|strncmp|wcslen|wcsnlen|wmemchr|wmemcpy|wmemset)$'
# The compiler's support routines from libgcc, such as the software 128-bit
# long double conversions of AArch64 (__extenddftf2, __trunctfdf2).
LIBGCC_RE='^__[a-z0-9]+[0-9]$'
# Weak references from the C runtime start files; nothing calls them.
STARTUP_WEAK=(__gmon_start__ _ITM_registerTMCloneTable _ITM_deregisterTMCloneTable)
# C++ runtime: std::string and what its members call, and the runtime's
# libraries.
case "$RUNTIME" in
  libstdc++)
    CXX_PATTERNS=(
      '^_ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE'
      '^_ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE'
      '^_Znwm$' '^_ZdlPv$' '^_ZdlPvm$'
      '^_ZSt19__throw_logic_errorPKc$' '^_ZSt20__throw_length_errorPKc$'
      '^_ZSt24__throw_out_of_range_fmtPKcz$'
    )
    RUNTIME_NEEDED_RE='libstdc\+\+\.so\.6|libgcc_s\.so\.1'
    ;;
  libc++)
    CXX_PATTERNS=(
      '^_ZNSt3__112basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEE'
      '^_ZNKSt3__112basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEE'
      '^_ZNKSt3__121__basic_string_commonILb1EE20__throw_(length|out_of_range)_errorEv$'
      '^_Znwm$' '^_ZdlPv$' '^_ZdlPvm$'
    )
    RUNTIME_NEEDED_RE='libc\+\+\.so\.1|libc\+\+abi\.so\.1|libunwind\.so\.1|libgcc_s\.so\.1'
    ;;
  *) echo "usage: RUNTIME is libstdc++ or libc++, not $RUNTIME" >&2; exit 2 ;;
esac
ALLOWED_NEEDED_RE="^(liblog\.so(\.0)?|libc\.so\.6|libm\.so\.6|$RUNTIME_NEEDED_RE|ld-linux-[a-z0-9_-]+\.so\.[0-9]+)\$"

in_list() {
  local needle=$1; shift
  local item
  for item in "$@"; do [ "$item" = "$needle" ] && return 0; done
  return 1
}

[ -f "$LIB" ] || { echo "FAIL: $LIB does not exist" >&2; exit 1; }

name=$(basename "$LIB")
[ "$name" = zv_light_fac_rgb.so ] || problem "file is named $name, expected zv_light_fac_rgb.so"

header=$("$READELF" -h "$LIB")
grep -Eq '^ *Class: +ELF64$' <<<"$header" || problem "not a 64-bit ELF file"
grep -Eq '^ *Type: +DYN ' <<<"$header" || problem "not a shared object"
got_machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
[ "$got_machine" = "$MACHINE" ] || problem "machine is '$got_machine', expected '$MACHINE'"

dynamic=$("$READELF" -d -W "$LIB")
soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
[ "$soname" = zv_light_fac_rgb.so ] || problem "SONAME is '$soname', expected zv_light_fac_rgb.so"
while read -r needed; do
  [[ $needed =~ $ALLOWED_NEEDED_RE ]] || problem "depends on unexpected library $needed"
done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
grep -q '(NEEDED).*\[liblog\.so' <<<"$dynamic" || problem "does not depend on liblog"

# readelf -W --dyn-syms: Num: Value Size Type Bind Vis Ndx Name [(version index)]
exports=()
while read -r _num _value _size type bind vis ndx sym _rest; do
  [ -n "${sym:-}" ] || continue
  case "$bind" in GLOBAL|WEAK|GNU_UNIQUE) ;; *) continue ;; esac
  base=${sym%%@*}
  if [ "$ndx" = UND ]; then
    if in_list "$base" "${LOG_IMPORTS[@]}"; then
      [ "$sym" = "$base" ] || problem "$base is bound to version ${sym#*@}, expected liblog's unversioned symbol"
      continue
    fi
    if in_list "$base" "${LIBC_IMPORTS[@]}"; then
      [[ $sym == "$base" || $sym == *@GLIBC_* ]] || problem "$base is bound to ${sym#*@}, expected the C library"
      continue
    fi
    if [[ $base =~ $LIBC_STRING_RE && $sym == *@GLIBC_* ]]; then
      continue
    fi
    if [[ $base =~ $LIBGCC_RE && $sym == *@GCC_* ]]; then
      continue
    fi
    if [ "$bind" = WEAK ] && in_list "$base" "${STARTUP_WEAK[@]}"; then
      continue
    fi
    matched=0
    for re in "${CXX_PATTERNS[@]}"; do
      if [[ $base =~ $re ]]; then matched=1; break; fi
    done
    if [ $matched -eq 1 ]; then
      [[ $sym == "$base" || $sym == *@GLIBCXX_* || $sym == *@CXXABI_* ]] \
        || problem "$base is bound to ${sym#*@}, expected the C++ runtime"
      continue
    fi
    problem "unexpected import $sym ($(c++filt "$base" 2>/dev/null || echo "$base"))"
    continue
  fi
  exports+=("$base")
  [ "$sym" = "$base" ] || problem "export $base carries symbol version ${sym#*@}"
  [ "$type" = FUNC ] || problem "export $base is a $type, expected a function"
  [ "$vis" = DEFAULT ] || problem "export $base has visibility $vis"
done < <("$READELF" -W --dyn-syms "$LIB" | sed -n '/^ *[0-9][0-9]*:/p')

for want in "${EXPECTED_EXPORTS[@]}"; do
  in_list "$want" "${exports[@]+"${exports[@]}"}" || problem "does not export $want"
done
for got in "${exports[@]+"${exports[@]}"}"; do
  in_list "$got" "${EXPECTED_EXPORTS[@]}" || problem "exports unexpected symbol $got"
done
dups=$(printf '%s\n' "${exports[@]+"${exports[@]}"}" | sort | uniq -d)
[ -z "$dups" ] || problem "exports more than once: $dups"

if [ $fail -ne 0 ]; then
  echo "--- dynamic symbols of $LIB:" >&2
  "$READELF" -W --dyn-syms "$LIB" >&2
  exit 1
fi
echo "$LIB: $MACHINE shared object ($RUNTIME), exports ${#exports[@]} functions: ${exports[*]}"
