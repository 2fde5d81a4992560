#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs everything the build, the tests, the cross build for 64-bit Arm and
# the benchmarks need on a fresh Debian 12 machine. Packages already present
# are skipped; as a normal user it prints the command to run and fails.
set -euo pipefail

HOST_PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  android-liblog-dev
  clang libclang-rt-14-dev valgrind
  # llvm-symbolizer for the sanitizer stages (scripts/sanitizers.sh): clang's
  # runtimes name frames only through it, and clang-14 does not pull it in.
  llvm-14
  libstb-dev libfmt-dev gnuplot-nox
  # scripts/bench.sh: its tables are made by scripts/bench_table.py.
  python3
  # scripts/refdiff.sh: the reference comparison calls variadic entry points through libffi.
  libffi-dev
  util-linux
  # scripts/analyze.sh: static analysis of the shipped code; scripts/coverage.sh:
  # line and branch coverage of the formatter and the light code.
  clang-tidy cppcheck gcovr
  # Locale sources and character maps: the tests and the fuzzers build their
  # locales (cmake/ZvTestLocales.cmake) with localedef in the build tree.
  locales
  # Android.bp checked by Soong's own module definitions (tests/android)
  # and by bpfmt; Go builds the checker offline from Debian's Go sources.
  golang-go golang-android-soong-dev golang-github-google-blueprint-dev
  blueprint-tools golang-github-golang-protobuf-1-3-dev
  # The device kit's SELinux snippets (device/sepolicy) compiled against a
  # minimal policy: m4 expands the macros, checkpolicy builds the policy,
  # sefcontext_compile checks file_contexts against it, sesearch queries it.
  checkpolicy m4 selinux-utils setools
  # The real-kernel stage (scripts/kernel-test.sh): an arm64 machine under
  # qemu-system-aarch64 and its initramfs. The kernel itself is fetched with
  # apt-get download into a cache, never installed.
  qemu-system-arm cpio xz-utils
)
# A second C library and the Android toolchain's C++ runtime, for the musl
# stage (scripts/musl.sh: musl-gcc, musl's headers, libc++'s headers over
# them) and the clang + libc++ stage (scripts/libcxx.sh).
TEST_LIBC_PACKAGES=(
  musl musl-dev musl-tools
  libc++-14-dev libc++abi-14-dev
)
ARM64_PACKAGES=(
  g++-aarch64-linux-gnu qemu-user
  android-liblog:arm64 android-liblog-dev:arm64 libgtest-dev:arm64
  # GoogleMock for arm64, so tests that use it build in the cross tree too.
  libgmock-dev:arm64
  # scripts/bench.sh arm64: the benchmark and its fmt peer, built for arm64.
  libbenchmark-dev:arm64 libfmt-dev:arm64
)

missing=()
for pkg in "${HOST_PACKAGES[@]}" "${TEST_LIBC_PACKAGES[@]}" "${ARM64_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

# The real-kernel stage fetches Debian's arm64 kernel with apt-get download:
# the arm64 package lists must know it.
lists_ok=1
apt-cache show linux-image-arm64:arm64 >/dev/null 2>&1 || lists_ok=0

if [ ${#missing[@]} -eq 0 ] && [ "$lists_ok" -eq 1 ]; then
  echo "setup: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]:-none}; arm64 package lists: $([ "$lists_ok" -eq 1 ] && echo ok || echo missing)" >&2
  echo "setup: run as root:" >&2
  echo "  dpkg --add-architecture arm64 && apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y --no-install-recommends "${missing[@]}"
  echo "setup: installed ${missing[*]}"
fi
apt-cache show linux-image-arm64:arm64 >/dev/null 2>&1 ||
  { echo "setup: the package lists still know no linux-image-arm64:arm64" >&2; exit 1; }
