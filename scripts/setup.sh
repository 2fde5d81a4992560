#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian 12 packages a job of this project needs, skipping those
# already present; as a normal user it prints the command to run and fails.
#
#   scripts/setup.sh main   # the main job (scripts/light.sh): a C++ compiler,
#                           # make, CMake and liblog, which building the
#                           # library and zv-light needs
#   scripts/setup.sh test   # everything scripts/test.sh needs besides: the
#                           # test and analysis tools, Soong, SELinux tools,
#                           # the arm64 cross toolchain and its libraries,
#                           # qemu, the second C library (musl) and libc++
#
# On a ready machine it asks dpkg once and reads the package lists' file
# names, so it takes a few milliseconds.
set -euo pipefail

MAIN_PACKAGES=(g++ make cmake android-liblog-dev)

TEST_HOST_PACKAGES=(
  build-essential pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev valgrind
  # llvm-symbolizer for the sanitizer stages (scripts/sanitizers.sh): clang's
  # runtimes name frames only through it, and clang-14 does not pull it in.
  llvm-14
  libstb-dev libfmt-dev gnuplot-nox
  # scripts/bench.sh: its tables are made by scripts/bench_table.py; the
  # light tests parse zv-light's JSON with python3's json module.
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
TEST_ARM64_PACKAGES=(
  g++-aarch64-linux-gnu qemu-user
  android-liblog:arm64 android-liblog-dev:arm64 libgtest-dev:arm64
  # GoogleMock for arm64, so tests that use it build in the cross tree too.
  libgmock-dev:arm64
  # scripts/bench.sh arm64: the benchmark and its fmt peer, built for arm64.
  libbenchmark-dev:arm64 libfmt-dev:arm64
)

job=${1:-}
case "$job" in
  main) wanted=("${MAIN_PACKAGES[@]}") ;;
  test) wanted=("${MAIN_PACKAGES[@]}" "${TEST_HOST_PACKAGES[@]}" "${TEST_LIBC_PACKAGES[@]}" "${TEST_ARM64_PACKAGES[@]}") ;;
  *)
    echo "usage: scripts/setup.sh main|test   (the packages of the main job, or of every test)" >&2
    exit 2
    ;;
esac

# Every installed package as NAME:ARCH, in one call; a wanted name without an
# architecture matches the native one or "all".
native=$(dpkg --print-architecture)
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}:${Architecture}\n' 2>/dev/null |
  awk '$1 == "ii" { print $2 }')
missing=()
for pkg in "${wanted[@]}"; do
  if [[ $pkg == *:* ]]; then
    names=("$pkg")
  else
    names=("$pkg:$native" "$pkg:all")
  fi
  found=0
  for name in "${names[@]}"; do
    grep -qxF "$name" <<<"$installed" && found=1 && break
  done
  [ "$found" -eq 1 ] || missing+=("$pkg")
done

# The test job builds for arm64, and its real-kernel stage fetches Debian's
# arm64 kernel with apt-get download: the arm64 package lists must be there.
lists_ok=1
if [ "$job" = test ]; then
  compgen -G '/var/lib/apt/lists/*_binary-arm64_Packages*' >/dev/null || lists_ok=0
fi

if [ ${#missing[@]} -eq 0 ] && [ "$lists_ok" -eq 1 ]; then
  echo "setup ($job): all ${#wanted[@]} packages present"
  exit 0
fi

arch_step=""
[ "$job" = test ] && arch_step="dpkg --add-architecture arm64 && "
if [ "$(id -u)" -ne 0 ]; then
  echo "setup ($job): missing packages: ${missing[*]:-none}$([ "$lists_ok" -eq 1 ] || echo '; no arm64 package lists')" >&2
  echo "setup: run as root:" >&2
  echo "  ${arch_step}apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

if [ "$job" = test ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y --no-install-recommends "${missing[@]}"
  echo "setup ($job): installed ${#missing[@]} packages: ${missing[*]}"
fi
if [ "$job" = test ]; then
  apt-cache show linux-image-arm64:arm64 >/dev/null 2>&1 ||
    { echo "setup: the package lists still know no linux-image-arm64:arm64" >&2; exit 1; }
fi
