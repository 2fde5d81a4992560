#!/usr/bin/env bash
# Installs the library into a scratch prefix and builds the consumer program
# against that installed tree, as another project would.
#
#   package_test.sh install  BUILD_DIR PREFIX LIBDIR INCLUDEDIR READELF MACHINE
#   package_test.sh pkgconfig PREFIX LIBDIR WORK_DIR CC [EMULATOR...]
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

mode=${1:-}; shift || true
case "$mode" in
install)
  build=$1 prefix=$2 libdir=$3 includedir=$4 readelf=$5 machine=$6
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix"
  for f in \
      "$libdir/zv_light_fac_rgb.so" \
      "bin/zv-light" \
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
  grep -q "^prefix=$prefix\$" "$prefix/$libdir/pkgconfig/zv_light_fac_rgb.pc" \
    || { echo "FAIL: pkg-config file does not name the install prefix $prefix" >&2;
         cat "$prefix/$libdir/pkgconfig/zv_light_fac_rgb.pc" >&2; exit 1; }
  # An empty run-path element would make the loader search the current
  # directory; the installed library must name only absolute directories.
  runpath=$("$readelf" -d "$prefix/$libdir/zv_light_fac_rgb.so" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  runpath_dirs=()
  [ -z "$runpath" ] || IFS=: read -r -a runpath_dirs <<<"$runpath:"
  for d in "${runpath_dirs[@]+"${runpath_dirs[@]}"}"; do
    [[ $d == /* ]] || { echo "FAIL: installed library has run path '$runpath' with a non-absolute element" >&2; exit 1; }
  done
  # The installed copy is the shipped library too.
  "$HERE/check_exports.sh" "$readelf" "$prefix/$libdir/zv_light_fac_rgb.so" "$machine"
  ;;
pkgconfig)
  prefix=$1 libdir=$2 work=$3 cc=$4; shift 4
  rm -rf "$work"; mkdir -p "$work"
  export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
  export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig"
  pkg-config --exists --print-errors zv_light_fac_rgb
  cflags=$(pkg-config --cflags zv_light_fac_rgb)
  libs=$(pkg-config --libs zv_light_fac_rgb)
  echo "pkg-config: $cflags $libs"
  # shellcheck disable=SC2086
  "$cc" -Wall -Wextra -Werror $cflags -o "$work/consumer" "$CONSUMER_SRC/consumer.c" $libs \
    -Wl,-rpath,"$prefix/$libdir"
  run_consumer "$work/consumer" "$@"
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
