#!/usr/bin/env bash
# The wall time that all four profiles, the execution trace and the test log add to a run,
# measured against a plain run. Usage: bench/profiles.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
ninja -C "$build" tests >/dev/null
exe="$build/src/entry/tests"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
hyperfine -N --warmup 20 --runs 300 --export-markdown "$work/profiles.md" \
  -n plain "$exe" \
  -n all-profiles "$exe -test.cpuprofile=cpu.prof -test.memprofile=mem.prof \
-test.blockprofile=block.prof -test.mutexprofile=mutex.prof -test.trace=trace.json \
-test.testlogfile=log.txt" >/dev/null 2>&1
cat "$work/profiles.md"
