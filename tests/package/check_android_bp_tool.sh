#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that Android.bp's cc_binary zv-light builds the tool from the same
# sources as CMake's zv-light without the simulated LED tree, for the vendor
# partition, from no test source, that its version comes from zv-light/version.h
# alone, as CMake's does (no version in Android.bp), and that it requires the
# library module (the tool loads the library at run time, so nothing else
# installs it).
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
if grep -Eq '"(tests/|zv-light/simulated_tree)' <<<"$module"; then
  problem "zv-light is built from test sources or the simulated tree"
fi
if grep -q 'ZV_TOOL_VERSION' "$bp"; then
  problem "Android.bp sets ZV_TOOL_VERSION; the version is written in zv-light/version.h only"
fi
# The cc_library_shared module, the one whose file the tool loads.
library=$(sed 's://.*$::' "$bp" | awk '/^cc_library_shared[[:space:]]*\{/{on=1} on&&/name:/{print; exit}' | grep -o '"[^"]*"' | tr -d '"')
required=$(awk '/required:[[:space:]]*\[/{on=1} on{print} on&&/\]/{exit}' <<<"$module" | grep -o '"[^"]*"' | tr -d '"' || true)
if [ -z "$library" ]; then
  problem "Android.bp has no cc_library_shared"
elif ! grep -qx "$library" <<<"$required"; then
  problem "zv-light does not list the library module \"$library\" in required (it has: ${required:-none})"
fi
[ $fail -eq 0 ] || exit 1
echo "Android.bp builds zv-light (vendor) from the $(wc -l <<<"$cmake_srcs") sources of CMake's tool; it requires $library"
