#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the library into a scratch prefix and builds the consumer program
# against that installed tree, as another project would.
#
#   package_test.sh install  BUILD_DIR PREFIX LIBDIR INCLUDEDIR READELF MACHINE
#   package_test.sh strip    BUILD_DIR PREFIX LIBDIR READELF MACHINE
#       (cmake --install --strip: no debug sections, the exports kept)
#   package_test.sh pkgconfig PREFIX LIBDIR WORK_DIR CC [EMULATOR...]
#   package_test.sh relocated PREFIX LIBDIR WORK_DIR CC [EMULATOR...]
#       (the installed tree copied into WORK_DIR, then used as pkgconfig does)
#   package_test.sh cmake     PREFIX WORK_DIR CMAKE TOOLCHAIN_FILE|- C_COMPILER [EMULATOR...]
#
# The consumer runs through EMULATOR (qemu-aarch64 in a cross build) if one
# is given.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CONSUMER_SRC=$HERE/consumer

run_consumer() {
  local exe=$1; shift
  local out
  out=$("$@" "$exe") || { echo "FAIL: consumer exited with $?" >&2; echo "$out" >&2; exit 1; }
  echo "$out"
  [ "$out" = "consumer: ok" ] || { echo "FAIL: unexpected consumer output" >&2; exit 1; }
}

# Builds the consumer with the flags pkg-config gives for PREFIX and runs it
# (through EMULATOR...); leaves cflags and libs set.
build_with_pkg_config() {
  local prefix=$1 libdir=$2 work=$3 cc=$4; shift 4
  export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
  export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig"
  pkg-config --exists --print-errors zv_light_fac_rgb
  cflags=$(pkg-config --cflags zv_light_fac_rgb)
  libs=$(pkg-config --libs zv_light_fac_rgb)
  echo "pkg-config: $cflags $libs"
  local args
  # pkg-config quotes the spaces of a path with a backslash; the shell's
  # own word splitting would not undo that.
  eval "args=($cflags $libs)"
  "$cc" -Wall -Wextra -Werror -o "$work/consumer" "$CONSUMER_SRC/consumer.c" "${args[@]}" \
    -Wl,-rpath,"$prefix/$libdir"
  run_consumer "$work/consumer" "$@"
}

mode=${1:-}; shift || true
case "$mode" in
install)
  build=$1 prefix=$2 libdir=$3 includedir=$4 readelf=$5 machine=$6
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix"
  for f in \
      "$libdir/zv_light_fac_rgb.so" \
      "bin/zv-light" \
      "share/man/man1/zv-light.1" \
      "share/bash-completion/completions/zv-light" \
      "$includedir/zv_light_fac_rgb/kel_format.h" \
      "$includedir/zv_light_fac_rgb/zv_light.h" \
      "$libdir/pkgconfig/zv_light_fac_rgb.pc" \
      "$libdir/cmake/zv_light_fac_rgb/zv_light_fac_rgbConfig.cmake" \
      "$libdir/cmake/zv_light_fac_rgb/zv_light_fac_rgbConfigVersion.cmake" \
      "$libdir/cmake/zv_light_fac_rgb/zv_light_fac_rgbTargets.cmake"; do
    [ -f "$prefix/$f" ] || { echo "FAIL: $prefix/$f not installed" >&2; exit 1; }
  done
  if find "$prefix" -name 'libzv_light_fac_rgb*' | grep -q .; then
    echo "FAIL: a lib-prefixed copy of the library was installed" >&2; exit 1
  fi
  # The prefix is relative to the .pc file's own directory, and leads back
  # to the install prefix.
  pc="$prefix/$libdir/pkgconfig/zv_light_fac_rgb.pc"
  grep -q '^prefix=${pcfiledir}/' "$pc" \
    || { echo "FAIL: pkg-config file's prefix is not relative to \${pcfiledir}" >&2; cat "$pc" >&2; exit 1; }
  pc_prefix=$(PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig" PKG_CONFIG_PATH= \
    pkg-config --variable=prefix zv_light_fac_rgb)
  [ "$(realpath "$pc_prefix")" = "$(realpath "$prefix")" ] \
    || { echo "FAIL: pkg-config's prefix $pc_prefix is not the install prefix $prefix" >&2; exit 1; }
  # The installed copy is the shipped library too: its symbols, and its
  # protections and run path (absolute directories only).
  "$HERE/check_exports.sh" "$readelf" "$prefix/$libdir/zv_light_fac_rgb.so" "$machine" "${ZV_CXX_RUNTIME:-libstdc++}"
  "$HERE/check_hardening.sh" "$readelf" - "$prefix/$libdir/zv_light_fac_rgb.so"
  ;;
strip)
  build=$1 prefix=$2 libdir=$3 readelf=$4 machine=$5
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" --strip >/dev/null
  for f in "$libdir/zv_light_fac_rgb.so" bin/zv-light; do
    sections=$("$readelf" -W -S "$prefix/$f")
    if grep -Eq '\.(debug_[a-z_]+|symtab)\b' <<<"$sections"; then
      echo "FAIL: $f installed with --strip still has $(grep -Eo '\.(debug_[a-z_]+|symtab)\b' <<<"$sections" | sort -u | tr '\n' ' ')" >&2
      exit 1
    fi
  done
  # Stripping keeps the dynamic symbol table: the exports are unchanged.
  "$HERE/check_exports.sh" "$readelf" "$prefix/$libdir/zv_light_fac_rgb.so" "$machine" "${ZV_CXX_RUNTIME:-libstdc++}"
  echo "installed with --strip: no debug sections or symbol table in the library and zv-light"
  ;;
pkgconfig)
  prefix=$1 libdir=$2 work=$3 cc=$4; shift 4
  rm -rf "$work"; mkdir -p "$work"
  build_with_pkg_config "$prefix" "$libdir" "$work" "$cc" "$@"
  ;;
relocated)
  # A copy of the installed tree somewhere else: pkg-config must name the
  # copy, and the consumer is built and run against it alone.
  original=$1 libdir=$2 work=$3 cc=$4; shift 4
  rm -rf "$work"; mkdir -p "$work"
  copy="$work/copied prefix"
  cp -a "$original" "$copy"
  build_with_pkg_config "$copy" "$libdir" "$work" "$cc" "$@"
  case "$cflags $libs" in
    *"$original"*) echo "FAIL: pkg-config still names the original prefix $original" >&2; exit 1 ;;
  esac
  eval "pc_prefix=$(pkg-config --variable=prefix zv_light_fac_rgb)"
  [ "$(realpath "$pc_prefix")" = "$(realpath "$copy")" ] \
    || { echo "FAIL: pkg-config's prefix is not the copy" >&2; exit 1; }
  ;;
cmake)
  prefix=$1 work=$2 cmake=$3 toolchain=$4 cc=$5; shift 5
  rm -rf "$work"
  args=(-S "$CONSUMER_SRC" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc")
  [ "$toolchain" = - ] || args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  "$cmake" "${args[@]}" | tee "$work.log"
  grep -q "zv_light_fac_rgb package: $prefix/" "$work.log" \
    || { echo "FAIL: the package was not found under $prefix" >&2; exit 1; }
  "$cmake" --build "$work"
  run_consumer "$work/consumer" "$@"
  ;;
*)
  echo "usage: see the head of $0" >&2; exit 2 ;;
esac
