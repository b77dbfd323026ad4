#!/bin/sh
# The whole suite built with AddressSanitizer and UBSan (build-sanitize), run with
# leak checking: any report fails the test that caused it. Arguments go to ctest;
# JOBS sets the parallelism of the build and of ctest (default: one per core).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR="${SANITIZE_BUILD_DIR:-build-sanitize}"
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENDLOW_SANITIZE=ON >/dev/null
# The build runs each test program once to list its tests; leaks are judged in the run.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$BUILD_DIR" -j"$JOBS"

# Every process the tests start inherits these: the program, the test programs and
# their helpers. Python and the other tools are not instrumented, so they ignore them.
# A report ends the process with a failing status (ASan 1, LSan 23, UBSan 1). No
# strict_string_checks: libxkbcommon-x11 strndup()s names that are not NUL-terminated
# within their buffer, which strndup allows. Allocations are unwound in full: Qt's and
# OpenSSL's code has no frame pointers, and a stack cut short at them names no
# function a suppression could match.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0"
ctest --test-dir "$BUILD_DIR" -j"$JOBS" --output-on-failure "$@"
