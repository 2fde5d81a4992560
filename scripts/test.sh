#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs every package the tests need (scripts/setup.sh test), builds the
# library and its tests, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# Each stage prints its start time; when the next one starts (or the run
# ends) its duration is printed and kept for the summary.
STAGE_NAME=""
STAGE_START=0
STAGE_TIMES=()
end_stage() {
  if [ -n "$STAGE_NAME" ]; then
    local took=$((SECONDS - STAGE_START))
    echo "=== $STAGE_NAME: ${took}s"
    STAGE_TIMES+=("$(printf '  %-44s %6ds' "$STAGE_NAME" "$took")")
  fi
  STAGE_NAME=""
}
stage() {
  end_stage
  STAGE_NAME=$1
  STAGE_START=$SECONDS
  echo; echo "=== $1 ($(date +%T))"
}
SECONDS=0

stage "setup"
scripts/setup.sh test

stage "native build and tests"
# The tests are turned on explicitly: scripts/light.sh configures build/
# without them when it comes first.
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DZV_BUILD_TESTS=ON
cmake --build "$ROOT/build" -j"$JOBS"
(cd "$ROOT/build" && ctest --output-on-failure -j"$JOBS")

# Every format of up to four characters over the bytes the grammar knows,
# and one in 31 of five, through every entry point of the shipped library at
# every size, against the C library and the bounded-result rules
# (tests/format/format_exhaustive.cpp; ZV_EXHAUSTIVE_SAMPLE=N for one in N). It
# prints the numbers of formats and calls.
stage "exhaustive short formats"
"$ROOT/build/tests/format_exhaustive_tests"

# clang-tidy and cppcheck over the shipped code with the native build's
# compile commands; any finding fails the run.
stage "static analysis (scripts/analyze.sh)"
BUILD_DIR="$ROOT/build" scripts/analyze.sh

# The native suite once more with gcov counters (build-coverage/): lines and
# branches of format/ and light/ per file, and every line no test executed.
stage "coverage (scripts/coverage.sh)"
BUILD_DIR="$ROOT/build-coverage" scripts/coverage.sh

# This tree's library against the one built from the reference commit
# (REFDIFF_BASE, default dbb1164): results and whole destinations of every
# entry point over generated formats of every family must be the same
# (scripts/refdiff.sh COMMIT 300000 for the full run).
stage "reference comparison (scripts/refdiff.sh)"
scripts/refdiff.sh "${REFDIFF_BASE:-dbb1164}" 30000

# The formatter against musl, a second C library (scripts/musl.sh): its
# expectations in a C program, the branches for C libraries other than glibc
# compiled and run, the C library's own results compared where it decides.
stage "musl: the formatter on a second C library (scripts/musl.sh)"
BUILD_DIR="$ROOT/build-musl" scripts/musl.sh

# The Android toolchain's compiler and C++ runtime (scripts/libcxx.sh): the
# suite built with clang and libc++ (GoogleTest built for libc++ once and
# kept in build-libcxx/), every warning an error, and run by ctest.
stage "clang + libc++ build and tests (scripts/libcxx.sh)"
BUILD_DIR="$ROOT/build-libcxx" scripts/libcxx.sh

# The same suite built for 64-bit Arm; ctest runs every test program under
# qemu-aarch64 (the toolchain file's CMAKE_CROSSCOMPILING_EMULATOR).
stage "arm64 cross build and tests (qemu-aarch64)"
cmake -S "$ROOT" -B "$ROOT/build-arm64" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/aarch64-linux-gnu.cmake"
cmake --build "$ROOT/build-arm64" -j"$JOBS"
(cd "$ROOT/build-arm64" && ctest --output-on-failure -j"$JOBS")

# The arm64 build on Debian's arm64 kernel under qemu-system-aarch64, with
# real LED-class devices red, green and blue (uleds): the library, zv-light
# without --simulate, and the arm64 test programs (scripts/kernel-test.sh).
# The guest runs on one virtual CPU, so the stage goes on in the background
# beside the stages after it, with its output kept in a log that is shown
# when its result is read at the end.
stage "real arm64 kernel: started in the background"
KERNEL_LOG="$ROOT/build-arm64/kernel-test.log"
BUILD_DIR="$ROOT/build-arm64" scripts/kernel-test.sh >"$KERNEL_LOG" 2>&1 &
KERNEL_PID=$!
KERNEL_START=$SECONDS
trap '[ -n "${KERNEL_PID:-}" ] && kill -- "$KERNEL_PID" 2>/dev/null || true' EXIT
echo "log: $KERNEL_LOG"

# The whole suite again, built with AddressSanitizer and UndefinedBehavior-
# Sanitizer; any report fails its test. Its leak suppression matches a
# function name: the stage first shows that frames are named.
stage "ASan+UBSan build and tests"
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
source scripts/sanitizers.sh
zv_sanitizer_env
zv_sanitizer_check "${CC:-cc}" "$ROOT/build-asan/sanitizer-check" $SAN
cmake -S "$ROOT" -B "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$ROOT/build-asan" -j"$JOBS"
(cd "$ROOT/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$JOBS")

# Many threads formatting at once, and the light functions from many threads
# on the simulated LED tree, under ThreadSanitizer (a report ends the
# process, so it fails the test, also inside a forked tree child).
stage "TSan: threads and light tests"
TSAN="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$ROOT" -B "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$TSAN" -DCMAKE_CXX_FLAGS="$TSAN" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
cmake --build "$ROOT/build-tsan" -j"$JOBS" --target threads_tests light_tests light_faults_tests
for t in threads_tests light_tests light_faults_tests; do
  TSAN_OPTIONS=halt_on_error=1 "$ROOT/build-tsan/tests/$t"
done

# The formatting test programs of the native build under valgrind: no leak,
# no invalid access. format_noheap_tests is left out: it replaces malloc for
# its own process, which valgrind's allocator takes over. The per-machine
# long double digits are left out too: valgrind carries x87 long doubles at
# double precision, so their digits differ under it by design. So are the
# directive and the plain text of 2^31 bytes, whose parse alone would take
# minutes there. Two reports
# of the C library's own (a leak of newlocale, a word-wise read of ld.so) are
# suppressed by tests/support/valgrind.supp.
stage "valgrind: formatting tests"
VALGRIND_TESTS=(format_tests format_text_tests format_float_tests bounds_test threads_tests format_text_so_tests)
vg_filter() {
  if [ "$1" = format_float_tests ]; then
    echo "--gtest_filter=-FloatArchitecture.*:FloatConversion.DirectiveLongerThanIntMaxIsDropped"
  elif [ "$1" = format_tests ]; then
    echo "--gtest_filter=-EngineTermination.PlainTextLongerThanIntMaxIsCut"
  fi
}
vg_pids=()
for t in "${VALGRIND_TESTS[@]}"; do
  valgrind -q --leak-check=full --error-exitcode=1 --suppressions="$ROOT/tests/support/valgrind.supp" \
    "$ROOT/build/tests/$t" $(vg_filter "$t") \
    >"$ROOT/build/valgrind-$t.log" 2>&1 &
  vg_pids+=($!)
done
vg_failed=0
for i in "${!VALGRIND_TESTS[@]}"; do
  if wait "${vg_pids[$i]}"; then
    echo "valgrind: ${VALGRIND_TESTS[$i]} clean"
  else
    vg_failed=1
    echo "valgrind: ${VALGRIND_TESTS[$i]} FAILED; log: build/valgrind-${VALGRIND_TESTS[$i]}.log" >&2
    tail -40 "$ROOT/build/valgrind-${VALGRIND_TESTS[$i]}.log" >&2
  fi
done
[ "$vg_failed" -eq 0 ]

# Both fuzzers for a short fixed budget; any finding fails the run
# (scripts/fuzz.sh SECONDS for a longer one).
stage "fuzzers (60 s each, at once)"
scripts/fuzz.sh 60

stage "real arm64 kernel: its result"
kernel_rc=0
wait "$KERNEL_PID" || kernel_rc=$?
KERNEL_PID=""
if [ "$kernel_rc" -ne 0 ]; then
  cat "$KERNEL_LOG"
  echo "real arm64 kernel: FAILED (exit $kernel_rc; log: $KERNEL_LOG)" >&2
  exit 1
fi
tail -n 25 "$KERNEL_LOG"
echo "real arm64 kernel: passed in $((SECONDS - KERNEL_START))s, beside the stages after the arm64 one"

end_stage
echo
echo "stage times:"
printf '%s\n' "${STAGE_TIMES[@]}"
echo "all tests passed in ${SECONDS}s"
