#!/usr/bin/env bash
# Regenerates src/entry/startup_order.txt, the symbols that the link of the tests executable
# places side by side (src/entry/CMakeLists.txt), from two traces of its no-argument run:
# one instruction at a time under ptrace (the functions this CPU runs) and under valgrind's
# lackey tool (the string routines another CPU picks, and the data the run touches), and
# traces of a run that samples every allocation and of one that writes every profile, the
# trace and the test log. The no-argument run's code comes first, so what the others add
# lies beyond its pages and costs its start-up nothing.
# Run it when the code of that run changes, then compare bench/startup.sh's figures.
# Usage: tools/startup_order.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
cli_at_most 1 "$@"
build="${1:-$root/build}"
cli_build_dir "$build"
cli_install_debian_packages -- valgrind
ninja -C "$build" tests startup_order >/dev/null
exe="$build/src/entry/tests"
log="$(mktemp)"
out="$(mktemp -d)"
trap 'rm -rf "$log" "$out"' EXIT
valgrind --tool=lackey --trace-mem=yes --log-file="$log" "$exe" >/dev/null 2>&1
order="$root/src/entry/startup_order.txt"
{
  echo "# What the no-argument run of tests touches, hot first, then what a run writing every"
  echo "# output adds: the symbol-ordering file of its link. Written by tools/startup_order.sh."
  # The allocation sampler's path, which the no-argument run takes when it draws one of its
  # allocations for a sample (about one run in several hundred).
  # Then the code that writing all the outputs runs on top of the no-argument run, so that
  # it lies together in a few pages too.
  "$build/tools/startup_order" "$exe" "$log" -test.memprofilerate=1 -- \
    -test.cpuprofile="$out/cpu.prof" -test.memprofile="$out/mem.prof" \
    -test.blockprofile="$out/block.prof" -test.mutexprofile="$out/mutex.prof" \
    -test.trace="$out/trace.json" -test.testlogfile="$out/log.txt"
} >"$order.new"
mv "$order.new" "$order"
ninja -C "$build" tests >/dev/null  # relinks with the new order
echo "startup_order: $(grep -vc '^#' "$order") symbols in $order" >&2
