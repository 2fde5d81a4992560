#!/usr/bin/env bash
# Checks that Android.bp's cc_binary zv-light builds the tool from the same
# sources as CMake's zv-light without the simulated LED tree, for the vendor
# partition, and from no test source; its version comes from tools/version.h
# alone, as CMake's does (no version in Android.bp).
#
# usage: check_android_bp_tool.sh ANDROID_BP SOURCE...   (sources relative to the root)
set -euo pipefail
bp=$1; shift
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

# The zv-light module: from its "cc_binary {" to the closing "}" at the start of a line.
module=$(sed 's://.*$::' "$bp" | awk '/^cc_binary[[:space:]]*\{/{on=1; block=""} on{block=block $0 "\n"} on&&/^\}/{on=0; if (block ~ /name:[[:space:]]*"zv-light"/) printf "%s", block}')
[ -n "$module" ] || { echo "FAIL: Android.bp has no cc_binary named zv-light" >&2; exit 1; }
bp_srcs=$(awk '/srcs:[[:space:]]*\[/{on=1} on{print} on&&/\]/{exit}' <<<"$module" | grep -o '"[^"]*"' | tr -d '"' | sort)
cmake_srcs=$(printf '%s\n' "$@" | sort)
if [ "$bp_srcs" != "$cmake_srcs" ]; then
  problem "the zv-light srcs of Android.bp differ from CMake's (without the simulated tree)"
  diff <(echo "$cmake_srcs") <(echo "$bp_srcs") | sed 's/^</  only in CMake:/; s/^>/  only in Android.bp:/' | grep only >&2 || true
fi
grep -Eq 'vendor:[[:space:]]*true' <<<"$module" || problem "zv-light is not vendor: true"
if grep -Eq '"(tests/|tools/led_sim)' <<<"$module"; then
  problem "zv-light is built from test sources or the simulated tree"
fi
if grep -q 'ZV_TOOL_VERSION' "$bp"; then
  problem "Android.bp sets ZV_TOOL_VERSION; the version is written in tools/version.h only"
fi
[ $fail -eq 0 ] || exit 1
echo "Android.bp builds zv-light (vendor) from the $(wc -l <<<"$cmake_srcs") sources of CMake's tool"
