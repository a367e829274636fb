#!/usr/bin/env bash
# Builds tests.exe (build-windows/, set up by scripts/setup-windows.sh), runs the stack
# walker's tests built for Windows, then the end-to-end suite of the normal build against
# tests.exe under wine64, with the Windows expectations. One wine server, kept running for
# the whole suite, serves every run; the wine prefix is the build tree's own.
# Usage: tests/e2e/run-windows.sh [GTEST ARGUMENTS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
win="$root/build-windows"
BUILD_DIR="$win" "$root/scripts/setup-windows.sh"
ninja -C "$win" tests run-report access_violation exit_process detach_notice stack_walk_test >/dev/null
# The exit-zero guard's detach path refers to no lock and no allocation.
ninja -C "$win" exit_guard_calls | grep -v '^\['
ninja -C "$root/build" e2e_test >/dev/null

. "$root/scripts/wine-session.sh" "$win"
export LC_ALL=C.UTF-8

# The stack walker's own tests, built for Windows: the OS-free fixtures and a live walk.
"$wine" "$win/tests/stack_walk_test.exe" --gtest_brief=1

# The program name that tests.exe sees: wine hands it the DOS form of the path.
program_name=$("$wine" winepath -w "$win/tests.exe" | tr -d '\r')
rm -rf "$WINEPREFIX/drive_c/e2e"
# Each run starts wine too: fewer runs of the alarm race than natively.
TARN_RACE_RUNS="${TARN_RACE_RUNS:-20}" TARN_TESTS_WINDOWS=1 \
  TARN_TESTS_EXE="$win/tests.exe" TARN_REPORT_EXE="$win/run-report.exe" TARN_TESTS_PREFIX="$wine" \
  TARN_TESTS_PROGRAM_NAME="$program_name" TARN_TESTS_TMPDIR="$WINEPREFIX/drive_c/e2e" \
  TARN_CRASHING_EXE="$win/e2e/access_violation.exe" \
  TARN_EXIT_PROCESS_EXE="$win/e2e/exit_process.exe" \
  "$root/build/tests/e2e_test" --gtest_brief=1 "$@"
