#!/usr/bin/env bash
# Builds tests.exe (build-windows/, set up by scripts/setup-windows.sh), runs the tests built
# for Windows (the stack walker's, the file names' and run-report's rename), then the
# end-to-end suite of the normal build against tests.exe under wine64, with the Windows
# expectations, and then the same suite built as a Windows program, which starts the
# programs with the system's own calls (the suite that .github/workflows/windows.yml runs on
# a Windows machine). One wine server, kept running for the whole session, serves every run;
# the wine prefix is the build tree's own. The workflow file is checked first, by an
# independent validator (tests/e2e's npm packages).
# Usage: tests/e2e/run-windows.sh [GTEST ARGUMENTS]   (they go to both suites)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
win="$root/build-windows"

validator="$root/tests/e2e/node_modules/.bin/action-validator"
if [ ! -x "$validator" ]; then
  (cd "$root/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error)
fi
"$validator" "$root/.github/workflows/windows.yml" >/dev/null || {
  "$validator" "$root/.github/workflows/windows.yml" >&2 || true
  echo "run-windows: .github/workflows/windows.yml is not a valid workflow" >&2
  exit 1
}

BUILD_DIR="$win" "$root/scripts/setup-windows.sh"
ninja -C "$win" tests run-report access_violation exit_process detach_notice module_churn \
  churned_module stack_walk_test windows_files_test e2e_test >/dev/null
# The exit-zero guard's detach path refers to no lock and no allocation.
ninja -C "$win" exit_guard_calls | grep -v '^\['
ninja -C "$root/build" e2e_test >/dev/null

. "$root/scripts/wine-session.sh" "$win"
export LC_ALL=C.UTF-8

# The stack walker's own tests, built for Windows: the OS-free fixtures and a live walk.
"$wine" "$win/tests/stack_walk_test.exe" --gtest_brief=1
# File names and run-report's rename, as the system treats them.
"$wine" "$win/tests/windows_files_test.exe" --gtest_brief=1

# The program name that tests.exe sees: wine hands it the DOS form of the path.
program_name=$("$wine" winepath -w "$win/tests.exe" | tr -d '\r')
rm -rf "$WINEPREFIX/drive_c/e2e" "$WINEPREFIX/drive_c/e2e-windows"
# Each run starts wine too: fewer runs of the alarm race than natively.
TARN_RACE_RUNS="${TARN_RACE_RUNS:-20}" TARN_TESTS_WINDOWS=1 \
  TARN_TESTS_EXE="$win/tests.exe" TARN_REPORT_EXE="$win/run-report.exe" TARN_TESTS_PREFIX="$wine" \
  TARN_TESTS_PROGRAM_NAME="$program_name" TARN_TESTS_TMPDIR="$WINEPREFIX/drive_c/e2e" \
  TARN_CRASHING_EXE="$win/e2e/access_violation.exe" \
  TARN_EXIT_PROCESS_EXE="$win/e2e/exit_process.exe" \
  TARN_MODULE_CHURN_EXE="$win/e2e/module_churn.exe" \
  "$root/build/tests/e2e_test" --gtest_brief=1 "$@"

# The Windows-built suite, with every path in its Windows form. What it adds to the run
# above is its own way of starting programs (CreateProcessW, pipes, a Windows command line
# and environment), so it leaves out what that run covered already against the same
# tests.exe and that costs the most here: the profile checks, whose reader (node) is a Linux
# program that a Windows program under wine cannot start, and the repeated alarm race.
mapfile -t windows_paths < <("$wine" winepath -w "$root" "$win/run-report.exe" \
  "$win/e2e/access_violation.exe" "$win/e2e/exit_process.exe" | tr -d '\r')
TARN_TESTS_WINDOWS=1 TARN_TESTS_PREFIX= TARN_TESTS_EXE="$program_name" \
  TARN_TESTS_PROGRAM_NAME="$program_name" TARN_SOURCE_DIR="${windows_paths[0]}" \
  TARN_REPORT_EXE="${windows_paths[1]}" TARN_CRASHING_EXE="${windows_paths[2]}" \
  TARN_EXIT_PROCESS_EXE="${windows_paths[3]}" TARN_TESTS_TMPDIR='C:\e2e-windows' \
  "$wine" "$win/e2e/e2e_test.exe" --gtest_brief=1 --gtest_filter='-Profiles.*:TimeoutAlarm.*' "$@"
