#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The real-kernel stage: boots Debian's arm64 kernel under qemu-system-aarch64
# with real LED-class devices red, green and blue (made by the uleds driver)
# and runs there, on the arm64 build:
#   - kernel_led_tests: the library through dlopen() against the real LED
#     class (values the driver received, order, results, log lines,
#     descriptors) and zv-light without --simulate (set, get, list, bad
#     input, removed LEDs);
#   - the arm64 test programs of the suite (GoogleTest programs).
#
#   scripts/kernel-test.sh            # uses build-arm64/ (configured and built if needed)
#
# The kernel, its headers, kbuild, the uleds source and busybox are Debian
# packages fetched with `apt-get download` and unpacked with `dpkg-deb -x`
# (nothing is installed) into a cache kept per kernel version:
#   ${ZV_KERNEL_CACHE:-~/.cache/zv-light-kernel}/<version>/
# uleds.ko is built there once (Debian's kernel has CONFIG_LEDS_USER off).
# A warm run costs the boot and the tests only.
#
# The guest mounts the host's /usr and this tree read-only over 9p, so the
# programs find their libraries and their build paths as on the host. qemu
# always exits 0: the result is read from what the guest prints, and a guest
# that does not finish within ZV_KERNEL_TIMEOUT seconds (default 900) fails
# the stage.
#
# Environment: BUILD_DIR (default build-arm64), ZV_KERNEL_CACHE,
# ZV_KERNEL_TIMEOUT, ZV_KERNEL_TESTS (space-separated programs to run instead
# of the default list; "kernel_led_tests" alone for a quick run),
# ZV_KERNEL_SMP (virtual CPUs, default 1: the programs run one after another,
# and with more CPUs every mprotect() costs a cross-CPU TLB flush under TCG,
# which made bounds_test 20 times slower).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-arm64}
CACHE_ROOT=${ZV_KERNEL_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/zv-light-kernel}
TIMEOUT=${ZV_KERNEL_TIMEOUT:-900}
JOBS=$(nproc 2>/dev/null || echo 2)
[ "$JOBS" -gt 8 ] && JOBS=8

# Programs of the arm64 suite that run in the guest, in this order. The
# package checks (cmake, readelf, pkg-config on the build machine) are left
# out: they inspect files, not a running kernel.
DEFAULT_TESTS="kernel_led_tests light_tests light_faults_tests light_cli_tests format_text_so_tests
  format_tests format_noheap_tests bounds_test format_text_tests format_float_tests threads_tests"
TESTS=$(echo ${ZV_KERNEL_TESTS:-$DEFAULT_TESTS})  # one line, for the guest's script

fail() {
  echo "kernel-test: $*" >&2
  exit 1
}

for tool in qemu-system-aarch64 cpio gzip dpkg-deb apt-get apt-cache aarch64-linux-gnu-gcc timeout; do
  command -v "$tool" >/dev/null || fail "'$tool' is missing: run scripts/setup.sh test"
done

# ---------------------------------------------------------------- kernel packages

# The kernel Debian's linux-image-arm64 stands for, e.g. 6.1.0-59.
KVER=$(apt-cache depends linux-image-arm64:arm64 2>/dev/null |
  sed -n 's/^ *Depends: linux-image-\([0-9.]*-[0-9]*\)-arm64:arm64$/\1/p' | head -1)
[ -n "$KVER" ] || fail "apt-cache knows no linux-image-arm64:arm64: the arm64 architecture or the package lists are missing; run scripts/setup.sh test (dpkg --add-architecture arm64; apt-get update)"
KSERIES=${KVER%%-*}            # 6.1.0
KSERIES=${KSERIES%.*}          # 6.1
CACHE=$CACHE_ROOT/$KVER
mkdir -p "$CACHE/debs"

PACKAGES=(
  "linux-image-$KVER-arm64:arm64"
  "linux-headers-$KVER-arm64:arm64"
  "linux-headers-$KVER-common"
  "linux-kbuild-$KSERIES"
  "linux-source-$KSERIES"
  "busybox-static:arm64"
)

# apt-get download PACKAGE into the cache and unpack it under unpacked/, once.
fetch() {
  local pkg=$1 name=${1%%:*}
  local stamp=$CACHE/.unpacked-$name
  [ -f "$stamp" ] && return 0
  echo "kernel-test: fetching $pkg"
  rm -f "$CACHE/debs/${name}_"*.deb
  if ! (cd "$CACHE/debs" && apt-get download "$pkg" >"$CACHE/debs/$name.log" 2>&1); then
    cat "$CACHE/debs/$name.log" >&2
    fail "cannot fetch the Debian package '$pkg' (apt-get download failed, see above): the stage needs it; check the package lists (apt-get update) and the network"
  fi
  dpkg-deb -x "$CACHE/debs/${name}_"*.deb "$CACHE/unpacked" ||
    fail "cannot unpack $CACHE/debs/${name}_*.deb"
  rm -f "$CACHE/debs/${name}_"*.deb
  touch "$stamp"
}
for pkg in "${PACKAGES[@]}"; do
  fetch "$pkg"
done

U=$CACHE/unpacked
VMLINUZ=$U/boot/vmlinuz-$KVER-arm64
MODDIR=$U/lib/modules/$KVER-arm64
HEADERS=$U/usr/src/linux-headers-$KVER-arm64
BUSYBOX=$U/bin/busybox
for f in "$VMLINUZ" "$MODDIR" "$HEADERS/Makefile" "$BUSYBOX"; do
  [ -e "$f" ] || fail "the unpacked packages lack $f (cache $CACHE; remove it to fetch again)"
done

# ---------------------------------------------------------------- uleds.ko

ULEDS=$CACHE/uleds/uleds.ko
if [ ! -f "$ULEDS" ]; then
  echo "kernel-test: building uleds.ko for $KVER-arm64"
  mkdir -p "$CACHE/uleds"
  tarball=$(ls "$U/usr/src/linux-source-$KSERIES.tar.xz" 2>/dev/null) ||
    fail "linux-source-$KSERIES has no usr/src/linux-source-$KSERIES.tar.xz"
  tar -xJf "$tarball" -C "$CACHE/uleds" --strip-components=3 "linux-source-$KSERIES/drivers/leds/uleds.c" ||
    fail "drivers/leds/uleds.c is not in $tarball"
  echo 'obj-m := uleds.o' >"$CACHE/uleds/Kbuild"
  # The unpacked headers include the common headers by their installed
  # /usr/src path; point them at the unpacked copy.
  sed -i "s|^include /usr/src/|include $U/usr/src/|" "$HEADERS/Makefile"
  make -C "$HEADERS" M="$CACHE/uleds" ARCH=arm64 CROSS_COMPILE=aarch64-linux-gnu- modules \
    >"$CACHE/uleds/build.log" 2>&1 || { tail -30 "$CACHE/uleds/build.log" >&2; fail "uleds.ko did not build"; }
  # Only uleds.c was needed from the kernel source (about 140 MB).
  rm -f "$tarball"
fi

# ---------------------------------------------------------------- the arm64 build

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/aarch64-linux-gnu.cmake"
fi
cmake --build "$BUILD_DIR" -j"$JOBS"
for t in $TESTS; do
  [ -x "$BUILD_DIR/tests/$t" ] || fail "$BUILD_DIR/tests/$t was not built"
done
case "$BUILD_DIR/" in
  "$ROOT"/*) ;;
  *) fail "BUILD_DIR must lie inside $ROOT (the guest sees only this tree and /usr)" ;;
esac

# ---------------------------------------------------------------- initramfs

STAGE=$BUILD_DIR/kernel-stage
rm -rf "$STAGE/initrd"
mkdir -p "$STAGE/initrd"/{bin,dev,proc,sys,tmp,usr,modules,etc} "$STAGE/initrd/$ROOT"
cp "$BUSYBOX" "$STAGE/initrd/bin/busybox"
ln -s usr/lib "$STAGE/initrd/lib"
cp "$ULEDS" "$STAGE/initrd/modules/"
# The 9p transport and file system, in load order.
NINEP_MODULES="virtio_mmio netfs fscache 9pnet 9pnet_virtio 9p"
for m in $NINEP_MODULES; do
  ko=$(find "$MODDIR" -name "$m.ko" -o -name "$m.ko.xz" | head -1)
  [ -n "$ko" ] || fail "module $m is not in $MODDIR"
  case "$ko" in
    *.xz) xz -dc "$ko" >"$STAGE/initrd/modules/$m.ko" ;;
    *) cp "$ko" "$STAGE/initrd/modules/$m.ko" ;;
  esac
done

cat >"$STAGE/initrd/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts && mount -t devpts devpts /dev/pts || echo "ZV-GUEST-ERROR mount /dev/pts"
mount -t tmpfs tmpfs /tmp
for m in $NINEP_MODULES; do
  insmod /modules/\$m.ko || echo "ZV-GUEST-ERROR insmod \$m"
done
insmod /modules/uleds.ko || echo "ZV-GUEST-ERROR insmod uleds"
mount -t 9p -o trans=virtio,version=9p2000.L,ro usr /usr || echo "ZV-GUEST-ERROR mount /usr"
# The tree's mount point is made now, not in the initramfs: a tree under
# /tmp would be hidden by the tmpfs above.
mkdir -p "$ROOT" && mount -t 9p -o trans=virtio,version=9p2000.L,ro tree "$ROOT" || echo "ZV-GUEST-ERROR mount $ROOT"
echo "ZV-GUEST-KERNEL \$(uname -r) \$(uname -m)"
cd /tmp
for t in $TESTS; do
  start=\$(date +%s)
  echo "ZV-GUEST-START \$t"
  if [ "\$t" = light_cli_tests ]; then
    ZV_CLI_EMULATOR= "$BUILD_DIR/tests/\$t" --gtest_brief=1 --gtest_color=no
  else
    "$BUILD_DIR/tests/\$t" --gtest_brief=1 --gtest_color=no
  fi
  rc=\$?
  echo "ZV-GUEST-RESULT \$t rc=\$rc \$((\$(date +%s) - start))s"
done
echo "ZV-GUEST-DONE"
poweroff -f
EOF
chmod +x "$STAGE/initrd/init"
(cd "$STAGE/initrd" && find . | cpio -o -H newc -R 0:0 --quiet | gzip -1) >"$STAGE/initrd.gz"

# ---------------------------------------------------------------- boot

LOG=$STAGE/console.log
echo "kernel-test: booting $KVER-arm64 (qemu-system-aarch64, log $LOG, timeout ${TIMEOUT}s)"
started=$SECONDS
set +e
timeout --kill-after=10 "$TIMEOUT" qemu-system-aarch64 \
  -M virt -cpu max,pauth-impdef=on -smp "${ZV_KERNEL_SMP:-1}" -m 2048M -nographic -no-reboot -nic none \
  -kernel "$VMLINUZ" -initrd "$STAGE/initrd.gz" \
  -append "console=ttyAMA0 rdinit=/init panic=-1 quiet" \
  -fsdev local,id=usr,path=/usr,security_model=none,readonly=on -device virtio-9p-device,fsdev=usr,mount_tag=usr \
  -fsdev local,id=tree,path="$ROOT",security_model=none,readonly=on -device virtio-9p-device,fsdev=tree,mount_tag=tree \
  </dev/null 2>&1 | tee "$LOG" | grep --line-buffered -E '^(ZV-GUEST|\[ *(FAILED|PASSED|SKIPPED) *\]|.*Failure$)'
qemu_status=${PIPESTATUS[0]}
set -e
echo "kernel-test: guest ran $((SECONDS - started))s"
tr -d '\r' <"$LOG" >"$LOG.txt"

[ "$qemu_status" -ne 124 ] && [ "$qemu_status" -ne 137 ] ||
  fail "the guest did not finish within ${TIMEOUT}s (qemu ended by timeout); see $LOG.txt"
grep -q '^ZV-GUEST-KERNEL' "$LOG.txt" || fail "the guest never reached /init; see $LOG.txt"
if grep -q '^ZV-GUEST-ERROR' "$LOG.txt"; then
  grep '^ZV-GUEST-ERROR' "$LOG.txt" >&2
  fail "the guest could not set up (see above and $LOG.txt)"
fi
grep -q '^ZV-GUEST-DONE' "$LOG.txt" || fail "the guest stopped before the end of its tests; see $LOG.txt"
failed=0
for t in $TESTS; do
  line=$(grep "^ZV-GUEST-RESULT $t " "$LOG.txt" || true)
  if [ -z "$line" ]; then
    echo "kernel-test: $t did not report" >&2; failed=1
  elif [[ "$line" != *" rc=0 "* ]]; then
    echo "kernel-test: $t FAILED in the guest ($line)" >&2; failed=1
  fi
done
if grep -q '^\[  SKIPPED \]' "$LOG.txt"; then
  echo "kernel-test: skipped in the guest:" >&2
  grep -A0 '^\[  SKIPPED \]' "$LOG.txt" >&2
fi
[ "$failed" -eq 0 ] || fail "the real-kernel stage failed; the guest's output is in $LOG.txt"
echo "kernel-test: kernel $(sed -n 's/^ZV-GUEST-KERNEL //p' "$LOG.txt"); passed:"
grep '^ZV-GUEST-RESULT' "$LOG.txt" | sed 's/^ZV-GUEST-RESULT /  /'
