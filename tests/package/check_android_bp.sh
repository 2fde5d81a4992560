#!/usr/bin/env bash
# Checks that Android.bp builds what CMake builds: the same source files for
# zv_light_fac_rgb.so, the same version script, liblog, and the output name
# without a "lib" prefix.
#
# usage: check_android_bp.sh ANDROID_BP SOURCE...   (sources relative to the root)
set -euo pipefail
bp=$1; shift
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

# Strip // comments, then read the quoted entries of the srcs list.
text=$(sed 's://.*$::' "$bp")
bp_srcs=$(awk '/srcs:[[:space:]]*\[/{on=1} on{print} on&&/\]/{exit}' <<<"$text" \
  | grep -o '"[^"]*"' | tr -d '"' | sort)
cmake_srcs=$(printf '%s\n' "$@" | sort)
if [ "$bp_srcs" != "$cmake_srcs" ]; then
  problem "Android.bp srcs differ from the CMake sources"
  diff <(echo "$cmake_srcs") <(echo "$bp_srcs") | sed 's/^</  only in CMake:/; s/^>/  only in Android.bp:/' | grep only >&2 || true
fi

expect() {
  grep -Eq "$1" <<<"$text" || problem "Android.bp lacks $2"
}
expect '^[[:space:]]*cc_library_shared[[:space:]]*\{' "a cc_library_shared module"
expect 'name:[[:space:]]*"zv_light_fac_rgb"' 'name: "zv_light_fac_rgb"'
expect 'stem:[[:space:]]*"zv_light_fac_rgb"' 'stem: "zv_light_fac_rgb"'
expect 'version_script:[[:space:]]*"zv_light_fac_rgb\.map"' 'version_script: "zv_light_fac_rgb.map"'
expect 'shared_libs:[[:space:]]*\[[^]]*"liblog"' 'shared_libs with "liblog"'

[ $fail -eq 0 ] || exit 1
echo "Android.bp builds the $(wc -l <<<"$cmake_srcs") CMake sources with zv_light_fac_rgb.map and liblog"
