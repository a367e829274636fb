#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer and the address and undefined-behaviour
# sanitizers, and runs each for a while (default 60 seconds).
# Usage: tests/fuzz/run.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
cli_at_most 1 "$@"
seconds="${1:-60}"
cli_whole_number SECONDS "$seconds"
build="$root/build-fuzz"
if [ ! -f "$build/build.ninja" ]; then
  (cd "$root" && cmake --preset fuzz >/dev/null)
fi
# The targets the fuzz preset builds.
targets=(pattern_fuzzer command_line_fuzzer run_report_fuzzer command_line_words_fuzzer)
(cd "$root" && cmake --build --preset fuzz)
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  log="$build/$target.log"
  # A finding is written to the build directory; its report is shown whole.
  if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=5 \
      -rss_limit_mb=2048 -print_final_stats=1 -dict="$root/tests/fuzz/${target%_fuzzer}.dict" \
      -artifact_prefix="$build/" "$corpus" >"$log" 2>&1; then
    cat "$log" >&2
    echo "fuzz: $target failed" >&2
    exit 1
  fi
  echo "fuzz: $target $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log")"
done
