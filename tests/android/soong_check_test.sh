#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Android.bp under Soong's own analysis (soong_check.go) and bpfmt.
#
#   soong_check_test.sh build   GO SOURCE_DIR OUT_DIR   build the checker (GOPATH mode, Debian's Soong sources)
#   soong_check_test.sh shipped CHECKER SOURCE_DIR      the shipped Android.bp passes
#   soong_check_test.sh faults  CHECKER SOURCE_DIR WORK_DIR
#                                                     changed copies of it fail with Soong's message
#   soong_check_test.sh bpfmt   BPFMT SOURCE_DIR        bpfmt -d shows no difference
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)

mode=${1:-}; shift || true
case "$mode" in
build)
  go=$1 src=$2 out=$3
  mkdir -p "$out"
  out=$(cd "$out" && pwd)   # Go wants an absolute GOCACHE
  # Debian installs Soong, Blueprint and protobuf as Go sources under
  # /usr/share/gocode; the build needs no network and no module proxy.
  GO111MODULE=off GOPATH=/usr/share/gocode GOFLAGS= GOCACHE="$out/gocache" \
    "$go" build -o "$out/soong_check" "$HERE/soong_check.go"
  echo "built $out/soong_check"
  ;;
shipped)
  checker=$1 src=$2
  "$checker" "$src"
  ;;
faults)
  checker=$1 src=$2 work=$3
  rm -rf "$work"; mkdir -p "$work"
  # Each row: a name, a perl substitution applied to the whole file, and
  # the message Soong must give for the result (an extended regex).
  rows=(
    "unknown property"
    's/(stem: "zv_light_fac_rgb",\n)/$1    vendor_partition: true,\n/'
    'unrecognized property "vendor_partition"'

    "wrong type"
    's/compile_multilib: "64"/compile_multilib: 64/'
    "can't assign int64 value to string property \"compile_multilib\""

    "library linked by -l"
    's/"-Wl,-Bsymbolic-functions"/"-Wl,-Bsymbolic-functions", "-llog"/'
    'ldflags: Bad flag: `-llog`, use shared_libs instead'

    "version script as a linker flag"
    's/"-Wl,-Bsymbolic-functions"/"-Wl,--version-script,zv_light_fac_rgb.map"/'
    'ldflags: Bad flag: `-Wl,--version-script,zv_light_fac_rgb.map`, use version_script instead'

    "undefined module"
    's/shared_libs: \["liblog"\]/shared_libs: ["liblog", "libzv_absent"]/'
    '"zv_light_fac_rgb" depends on undefined module "libzv_absent"'

    "missing source file"
    's|"light/ZvQcomFacRgb.cpp"|"light/ZvQcomFacRgbAbsent.cpp"|'
    'module source path "[^"]*/light/ZvQcomFacRgbAbsent.cpp" does not exist'

    "missing version script"
    's/version_script: "zv_light_fac_rgb.map"/version_script: "zv_light_fac_rgb_absent.map"/'
    'module source path "[^"]*/zv_light_fac_rgb_absent.map" does not exist'

    "missing include directory"
    's/local_include_dirs: \["format"\]/local_include_dirs: ["format", "format_absent"]/'
    'module source path "[^"]*/format_absent" does not exist'

    "notice narrowed to one file"
    's/(stem: "zv_light_fac_rgb",\n)/$1    notice: "NOTICE",\n/'
    '"zv_light_fac_rgb": notice files \[[^]]*/NOTICE\], expected \[[^]]*/LICENSE [^]]*/NOTICE\]'

    "required module misnamed"
    's/required: \["zv_light_fac_rgb"\]/required: ["zv_light_fac_rgbx"]/'
    '"zv-light": required module "zv_light_fac_rgbx" is not defined'

    "required module without a vendor variant"
    's/required: \["zv_light_fac_rgb"\]/required: ["zv_system_only"]/; s/\z/\ncc_library {\n    name: "zv_system_only",\n    srcs: ["light\/ZvQcomFacRgb.cpp"],\n}\n/'
    '"zv-light" \(vendor\): required module "zv_system_only" has no vendor variant'

    "system module linking the vendor library"
    's/\z/\ncc_binary {\n    name: "zv_system_tool",\n    srcs: ["light\/ZvQcomFacRgb.cpp"],\n    shared_libs: ["zv_light_fac_rgb"],\n}\n/'
    'dependency "zv_light_fac_rgb" of "zv_system_tool" missing variant'
  )
  fail=0
  for ((i = 0; i < ${#rows[@]}; i += 3)); do
    name=${rows[i]} edit=${rows[i+1]} expect=${rows[i+2]}
    bp="$work/Android.bp.$((i / 3))"
    perl -0pe "$edit" "$src/Android.bp" >"$bp"
    if cmp -s "$src/Android.bp" "$bp"; then
      echo "FAIL: $name: the change does not apply to Android.bp" >&2; fail=1; continue
    fi
    status=0
    "$checker" -bp "$bp" "$src" >"$bp.out" 2>"$bp.err" || status=$?
    if [ "$status" -ne 1 ]; then
      echo "FAIL: $name: the checker exited with $status, not 1" >&2; cat "$bp.err" >&2; fail=1
    elif ! grep -Eq -- "$expect" "$bp.err"; then
      echo "FAIL: $name: Soong did not report: $expect" >&2; cat "$bp.err" >&2; fail=1
    else
      echo "ok: $name: $(grep -E -m1 -- "$expect" "$bp.err")"
    fi
  done
  exit $fail
  ;;
bpfmt)
  bpfmt=$1 src=$2
  diff=$("$bpfmt" -d "$src/Android.bp")
  if [ -n "$diff" ]; then
    echo "FAIL: Android.bp is not in bpfmt's format:" >&2; echo "$diff" >&2; exit 1
  fi
  echo "bpfmt: Android.bp unchanged"
  ;;
*)
  echo "usage: see the head of $0" >&2; exit 2 ;;
esac
