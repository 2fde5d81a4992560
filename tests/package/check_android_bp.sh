#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that Android.bp builds what CMake builds: the same source files for
# zv_light_fac_rgb.so (its own and those of the static libraries linked whole
# into it), the same version script, liblog, the output name without a "lib"
# prefix, the vendor partition, the public headers of include/ as the only
# exported include directory, and cc_test modules made only of test sources
# that CMake builds without host-only pieces.
#
# usage: check_android_bp.sh SOURCE_ROOT "DEVICE_TEST_SOURCE..." SOURCE...
#        (paths relative to the root; Android.bp in bpfmt's layout)
set -euo pipefail
root=$1 device_tests=$2; shift 2
bp=$root/Android.bp
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

# The text of one module (from "type {" at the start of a line to the "}"
# that closes it), without // comments.
module() {
  sed 's://.*$::' "$bp" | awk -v want="\"$1\"" '
    /^[a-z_]+ \{/ { block = $0 "\n"; on = 1; next }
    on { block = block $0 "\n" }
    on && /^\}/ { on = 0; if (block ~ "\n    name: " want ",\n") printf "%s", block }'
}
# The entries of one list or string property of a module's text.
entries() {
  awk -v prop="$1" '
    $0 ~ "^    " prop ": \\[" { on = 1 }
    $0 ~ "^    " prop ": \"" { print; next }
    on { print } on && /\]/ { on = 0 }' | grep -o '"[^"]*"' | tr -d '"' | sed "s/^$1: //" || true
}
names_of_type() {
  sed 's://.*$::' "$bp" | awk -v t="$1" '$0 ~ "^" t " \\{" { on = 1 } on && /^    name: / { print; on = 0 }' \
    | grep -o '"[^"]*"' | tr -d '"'
}

lib=$(module zv_light_fac_rgb)
[ -n "$lib" ] || { echo "FAIL: Android.bp has no module zv_light_fac_rgb" >&2; exit 1; }
grep -q '^cc_library_shared {' <<<"$lib" || problem "zv_light_fac_rgb is not a cc_library_shared"

bp_srcs=$(
  entries srcs <<<"$lib"
  for whole in $(entries whole_static_libs <<<"$lib"); do
    entries srcs <<<"$(module "$whole")"
  done | cat)
bp_srcs=$(sort <<<"$bp_srcs")
cmake_srcs=$(printf '%s\n' "$@" | sort)
if [ "$bp_srcs" != "$cmake_srcs" ]; then
  problem "Android.bp's sources of zv_light_fac_rgb differ from the CMake sources"
  diff <(echo "$cmake_srcs") <(echo "$bp_srcs") | sed 's/^</  only in CMake:/; s/^>/  only in Android.bp:/' | grep only >&2 || true
fi

# A property of the library, directly or through its defaults.
lib_and_defaults() {
  echo "$lib"
  for d in $(entries defaults <<<"$lib"); do module "$d"; done
}
expect() {
  grep -Eq "$1" <<<"$(lib_and_defaults)" || problem "zv_light_fac_rgb lacks $2"
}
expect '^    stem: "zv_light_fac_rgb",' 'stem: "zv_light_fac_rgb"'
expect '^    version_script: "zv_light_fac_rgb\.map",' 'version_script: "zv_light_fac_rgb.map"'
expect '^    shared_libs: \[[^]]*"liblog"' 'shared_libs with "liblog"'
expect '^    vendor: true,' 'vendor: true'
exported=$(entries export_include_dirs <<<"$lib")
[ "$exported" = include ] || problem "zv_light_fac_rgb exports '$(echo $exported)', not just include"
public=$(cd "$root/include" && ls | sort | tr '\n' ' ')
[ "$public" = "kel_format.h zv_light.h " ] || problem "include/ holds '$public', not only the public headers"

tests=0
for t in $(names_of_type cc_test); do
  tests=$((tests + 1))
  for src in $(entries srcs <<<"$(module "$t")"); do
    grep -qw -- "$src" <<<"$device_tests" \
      || problem "cc_test $t lists $src, which CMake builds with host-only pieces (or not at all)"
  done
done
[ "$tests" -gt 0 ] || problem "Android.bp has no cc_test for the device"

[ $fail -eq 0 ] || exit 1
echo "Android.bp builds the $(wc -l <<<"$cmake_srcs") CMake sources with zv_light_fac_rgb.map and liblog," \
  "for the vendor partition, exporting include/; $tests cc_test modules of host-independent tests"
