#!/usr/bin/env bash
# The CPU time that each profile flag adds to a busy run: 300 -test.cpu entries of 1, each
# checking a -test.run of 1,000 alternatives "a/b" (RE2, the C library's allocator and the
# harness at work), plainly, with each profile flag at its default rate, and with every
# allocation sampled (-test.memprofilerate=1). CPU time (user + system, of the run's whole
# process) rather than wall time, which a shared machine stretches; median of the runs.
# Usage: bench/busy_run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
cli_at_most 2 "$@"
cli_build_dir "${1:-$root/build}"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-5}"
cli_whole_number RUNS "$runs"
ninja -C "$build" tests >/dev/null
exe="$build/src/entry/tests"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cpus="-test.cpu=1$(printf ',1%.0s' $(seq 299))"
run="-test.run=a/b$(printf '|a/b%.0s' $(seq 999))"

# Children's CPU seconds so far (user + system), from the shell's own accounting; `times`
# runs in this shell, since a subshell would count only its own children.
children_cpu() {
  times >"$work/times"
  awk 'NR == 2 { split($1, u, "m"); split($2, s, "m")
    printf "%.4f\n", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$work/times"
}

# Median CPU seconds of `runs` runs with the given extra arguments.
measure() {
  local samples=()
  for _ in $(seq "$runs"); do
    local before after
    children_cpu >"$work/before"
    "$exe" "$cpus" "$run" "$@" >/dev/null 2>&1
    children_cpu >"$work/after"
    before=$(cat "$work/before")
    after=$(cat "$work/after")
    samples+=("$(awk -v a="$after" -v b="$before" 'BEGIN { printf "%.4f\n", a - b }')")
  done
  printf '%s\n' "${samples[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

plain=$(measure)
printf '| run | CPU time | against plain |\n|---|---:|---:|\n'
printf '| plain | %.2f s | 1.00 |\n' "$plain"
for flags in "-test.cpuprofile=cpu.prof" "-test.memprofile=mem.prof" \
  "-test.blockprofile=block.prof" "-test.mutexprofile=mutex.prof" \
  "-test.memprofile=mem.prof -test.memprofilerate=1"; do
  # shellcheck disable=SC2086  # the flags are separate words
  t=$(measure $flags)
  printf '| `%s` | %.2f s | %.2f |\n' "$flags" "$t" "$(awk -v t="$t" -v p="$plain" 'BEGIN { print t / p }')"
done
