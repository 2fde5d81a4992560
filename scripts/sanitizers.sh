# SPDX-License-Identifier: Apache-2.0
# Sourced by scripts/test.sh and scripts/fuzz.sh before their sanitizer stages.
#
# The leak suppressions of the tests and the fuzzers (leak:argz_add_sep, the
# copy of LOCPATH that glibc's newlocale keeps) match a function name, so they
# work only while the sanitizer can name frames. clang's runtimes name frames
# through llvm-symbolizer alone; the one that belongs to the installed clang
# (package llvm-14, installed by scripts/setup.sh test) is set as the symbolizer of
# both clang's and gcc's runtimes, whatever PATH holds. zv_sanitizer_check
# then shows, with a probe built by the stage's own compiler and flags, that a
# leak is reported with its function's name and that a suppression by that
# name hides it; otherwise the stage stops at once with the reason, before
# any report could be read as a fault of the library.

zv_sanitizer_fail() {
  echo "sanitizer check: $*" >&2
  return 1
}

# Exports ASAN_SYMBOLIZER_PATH (read by ASan, LSan and UBSan).
zv_sanitizer_env() {
  local clang_path symbolizer
  clang_path=$(command -v clang) ||
    zv_sanitizer_fail "clang is not installed; run scripts/setup.sh test" || return 1
  symbolizer="$(dirname "$(readlink -f "$clang_path")")/llvm-symbolizer"
  [ -x "$symbolizer" ] ||
    zv_sanitizer_fail "no $symbolizer beside $(readlink -f "$clang_path"): the sanitizers" \
      "could not name frames, and the suppressions by function name would match nothing;" \
      "install llvm-14 (scripts/setup.sh test does)" || return 1
  export ASAN_SYMBOLIZER_PATH=$symbolizer
}

# zv_sanitizer_check COMPILER WORKDIR FLAGS...: the probe must be reported as a
# leak from zv_symbolizer_probe, and pass once that name is suppressed.
zv_sanitizer_check() {
  local cc=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  cat >"$dir/probe.c" <<'PROBE'
#include <stdlib.h>
void *volatile zv_sink;
__attribute__((noinline)) void zv_symbolizer_probe(void)
{
    zv_sink = malloc(46);
}
int main(void)
{
    zv_symbolizer_probe();
    zv_sink = 0;
    return 0;
}
PROBE
  printf 'leak:zv_symbolizer_probe\n' >"$dir/probe.supp"
  "$cc" -O0 -g "$@" "$dir/probe.c" -o "$dir/probe" ||
    zv_sanitizer_fail "cannot build the probe with $cc $*" || return 1
  if ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS= "$dir/probe" >"$dir/probe.log" 2>&1; then
    zv_sanitizer_fail "$cc's sanitizer did not report the probe's leak (log: $dir/probe.log)" || return 1
  fi
  grep -q 'zv_symbolizer_probe' "$dir/probe.log" ||
    zv_sanitizer_fail "$cc's sanitizer reported the probe's leak without naming its frames" \
      "(symbolizer: ${ASAN_SYMBOLIZER_PATH:-none}; log: $dir/probe.log), so a suppression by" \
      "function name would match nothing; install llvm-14 (scripts/setup.sh test does)" || return 1
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$dir/probe.supp" "$dir/probe" \
    >"$dir/probe-suppressed.log" 2>&1 ||
    zv_sanitizer_fail "a suppression by function name did not hide the probe's leak under $cc" \
      "(log: $dir/probe-suppressed.log)" || return 1
  echo "sanitizer check: $cc names frames (symbolizer $ASAN_SYMBOLIZER_PATH); suppressions by name apply"
}
