#!/usr/bin/env bash
# Times the executable's no-argument run beside two references and prints peak memory:
#   ref_lines        a static C++ program that writes one line to each stream
#   ref_gtest_empty  a GoogleTest program (gtest_main) with no tests
# Usage: bench/startup.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
cli_at_most 1 "$@"
cli_build_dir "${1:-$root/build}"
build="$(cd "${1:-$root/build}" && pwd)"
ninja -C "$build" tests ref_lines ref_gtest_empty peak_rss >/dev/null
exe="$build/src/entry/tests"
lines="$build/bench/ref_lines"
gtest="$build/bench/ref_gtest_empty"
cli_quietly hyperfine -N --warmup 50 --runs 1000 --export-markdown "$build/startup.md" \
  --export-json "$build/startup.json" \
  -n tests "$exe" -n ref_lines "$lines" -n ref_gtest_empty "$gtest"
cat "$build/startup.md"
# Medians too: on a shared machine a few slow runs move the means.
awk -F'[": ,]+' '/"command"/ { name = $3 } /"median"/ { ms[name] = 1e3 * $3 }
  END { printf "\nmedian [ms]: tests %.3f, ref_lines %.3f, ref_gtest_empty %.3f",
               ms["tests"], ms["ref_lines"], ms["ref_gtest_empty"]
        printf " (tests/ref_lines %.2f)\n", ms["tests"] / ms["ref_lines"] }' "$build/startup.json"
echo
for p in "$exe" "$lines" "$gtest"; do
  echo "peak RSS $(basename "$p"): $("$build/bench/peak_rss" 50 "$p") KiB"
done
# The link places these symbols side by side; names the code no longer has are a sign that
# tools/startup_order.sh should run again.
order="$root/src/entry/startup_order.txt"
stale=$(comm -23 <(grep -v '^#' "$order" | sort -u) \
  <(nm --defined-only "$exe" | awk '{ print $3 }' | sort -u) | wc -l)
echo "start-up order: $stale of $(grep -vc '^#' "$order") names not in tests"
