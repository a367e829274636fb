#!/usr/bin/env bash
# Times the executable's no-argument run beside two references and prints peak memory:
#   ref_lines        a static C++ program that writes one line to each stream
#   ref_gtest_empty  a GoogleTest program (gtest_main) with no tests
# Usage: bench/startup.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
ninja -C "$build" tests ref_lines ref_gtest_empty peak_rss >/dev/null
exe="$build/src/entry/tests"
lines="$build/bench/ref_lines"
gtest="$build/bench/ref_gtest_empty"
hyperfine -N --warmup 50 --runs 1000 --export-markdown "$build/startup.md" \
  -n tests "$exe" -n ref_lines "$lines" -n ref_gtest_empty "$gtest" >/dev/null 2>&1
cat "$build/startup.md"
echo
for p in "$exe" "$lines" "$gtest"; do
  echo "peak RSS $(basename "$p"): $("$build/bench/peak_rss" 50 "$p") KiB"
done
