#!/usr/bin/env bash
# Times run-report standing in for the executable's no-argument run, against the run alone
# and against ref_spawn, the least that any program starting it through a pipe costs.
# Usage: bench/run_report.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
cli_at_most 1 "$@"
cli_build_dir "${1:-$root/build}"
build="$(cd "${1:-$root/build}" && pwd)"
ninja -C "$build" tests run-report ref_spawn >/dev/null
exe="$build/src/entry/tests"
report="$build/src/report/run-report"
spawn="$build/bench/ref_spawn"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cli_quietly hyperfine -N --warmup 50 --runs 1000 --export-markdown "$work/run_report.md" \
  --export-json "$work/run_report.json" \
  -n tests "$exe" \
  -n ref_spawn "$spawn $exe -test.v=tojson" \
  -n run-report "$report -- $exe" \
  -n run-report-junit "$report --junit $work/report.xml -- $exe"
cat "$work/run_report.md"
# Medians too: on a shared machine a few slow runs move the means. And the CPU time (user
# and system, the started program's included), which waiting for a busy CPU does not add to.
awk -F'[": ,]+' '/"command"/ { name = $3 } /"median"/ { ms[name] = 1e3 * $3 }
  /"user"/ { cpu[name] += 1e3 * $3 } /"system"/ { cpu[name] += 1e3 * $3 }
  END { printf "\nmedian [ms]: tests %.3f, ref_spawn %.3f, run-report %.3f, with --junit %.3f\n",
               ms["tests"], ms["ref_spawn"], ms["run-report"], ms["run-report-junit"]
        printf "run-report/tests %.2f, ref_spawn/tests %.2f, run-report/ref_spawn %.2f\n",
               ms["run-report"] / ms["tests"], ms["ref_spawn"] / ms["tests"],
               ms["run-report"] / ms["ref_spawn"]
        printf "CPU [ms]: tests %.3f, ref_spawn %.3f, run-report %.3f, with --junit %.3f\n",
               cpu["tests"], cpu["ref_spawn"], cpu["run-report"], cpu["run-report-junit"] }' \
  "$work/run_report.json"
