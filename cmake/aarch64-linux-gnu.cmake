# SPDX-License-Identifier: Apache-2.0
# Cross build for 64-bit Arm Linux with Debian's aarch64-linux-gnu toolchain.
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# Libraries come from Debian's arm64 multiarch packages (android-liblog:arm64,
# libgtest-dev:arm64) under /usr/lib/aarch64-linux-gnu. Test programs run under
# qemu-user; the emulator is given no -L, so it loads the multiarch C library
# through /lib/ld-linux-aarch64.so.1 like a native arm64 system would.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZV_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ZV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZV_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZV_CROSS_TRIPLE})

find_program(ZV_QEMU_AARCH64 qemu-aarch64)
if(ZV_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZV_QEMU_AARCH64})
endif()

# Search the cross toolchain's own tree first, then the host's /usr, where the
# multiarch packages live (lib/aarch64-linux-gnu, lib/aarch64-linux-gnu/cmake).
# Programs found by CMake (readelf, pkg-config, ...) run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZV_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
