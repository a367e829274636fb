#!/usr/bin/env bash
# The wall time that all four profiles, the execution trace and the test log add to a run,
# measured against a plain run: in a temporary directory, and again in one on tmpfs
# (/dev/shm), where rewriting the six files costs no disk file system's work (ext4 starts
# writing back a file truncated to nothing as it is closed).
# Usage: bench/profiles.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
ninja -C "$build" tests >/dev/null
exe="$build/src/entry/tests"
work="$(mktemp -d)"
dirs=("$work")
if [ -d /dev/shm ] && shm="$(mktemp -d -p /dev/shm 2>/dev/null)"; then dirs+=("$shm"); fi
trap 'rm -rf "${dirs[@]}"' EXIT
for dir in "${dirs[@]}"; do
  cd "$dir"
  echo "In $dir ($(stat -f -c %T .)):"
  hyperfine -N --warmup 20 --runs 300 --export-markdown "$dir/profiles.md" \
    -n plain "$exe" \
    -n all-profiles "$exe -test.cpuprofile=cpu.prof -test.memprofile=mem.prof \
-test.blockprofile=block.prof -test.mutexprofile=mutex.prof -test.trace=trace.json \
-test.testlogfile=log.txt" >/dev/null 2>&1
  cat "$dir/profiles.md"
done
