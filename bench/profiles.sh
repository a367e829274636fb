#!/usr/bin/env bash
# The wall time that all four profiles, the execution trace and the test log add to a run,
# measured against a plain run and against the six files' floor (bench/ref_six_files.cc, a
# static program that writes six files of the sizes the run wrote and the run's two lines, and
# leaves the CPU profile and the trace open to its end as the run does), and against the same
# floor with one thread beside it, started, woken and joined as the CPU profile's drain
# thread is (`--thread`):
# in a temporary directory, and again in one on tmpfs (/dev/shm), where rewriting the six
# files costs no disk file system's work (ext4 starts writing back a file truncated to
# nothing as it is closed).
#
# The three commands alternate in ROUNDS rounds of RUNS runs each, so that a slow spell of a
# shared machine falls on both alike; the ratio is then taken of the means and of the
# medians over all rounds.
# Usage: bench/profiles.sh [BUILD_DIR [ROUNDS [RUNS]]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
cli_at_most 3 "$@"
cli_build_dir "${1:-$root/build}"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-5}"
cli_whole_number ROUNDS "$rounds"
runs="${3:-100}"
cli_whole_number RUNS "$runs"
ninja -C "$build" tests ref_six_files >/dev/null
exe="$build/src/entry/tests"
floor_exe="$build/bench/ref_six_files"
work="$(mktemp -d)"
dirs=("$work")
if [ -d /dev/shm ] && shm="$(mktemp -d -p /dev/shm 2>/dev/null)"; then dirs+=("$shm"); fi
trap 'rm -rf "${dirs[@]}"' EXIT
all="$exe -test.cpuprofile=cpu.prof -test.memprofile=mem.prof -test.blockprofile=block.prof \
-test.mutexprofile=mutex.prof -test.trace=trace.json -test.testlogfile=log.txt"
outputs=(cpu.prof mem.prof block.prof mutex.prof trace.json log.txt)
for dir in "${dirs[@]}"; do
  cd "$dir"
  : >"$dir/times"
  # The floor writes files of the sizes that a run with every output writes.
  $all >/dev/null 2>&1
  floor="$floor_exe"
  threaded="$floor_exe --thread"
  for f in "${outputs[@]}"; do
    floor+=" floor-$f=$(stat -c %s "$f")"
    threaded+=" threaded-$f=$(stat -c %s "$f")"
    # The run leaves these two open until it ends.
    case $f in cpu.prof | trace.json) floor+="+" threaded+="+" ;; esac
  done
  for ((round = 1; round <= rounds; round++)); do
    cli_quietly hyperfine -N --warmup 20 --runs "$runs" --export-json "$dir/round.json" \
      -n plain "$exe" -n all-outputs "$all" -n six-files "$floor" \
      -n six-files-thread "$threaded"
    # One line per run: the command's name and its wall time in milliseconds.
    awk -F'[][": ,]+' '/"command"/ { name = $3 } /"times"/ { timing = 1; next }
      timing && /\]/ { timing = 0 }
      timing { for (i = 1; i <= NF; i++) if ($i != "") print name, 1e3 * $i }' \
      "$dir/round.json" >>"$dir/times"
  done
  echo "In $dir ($(stat -f -c %T .)), $rounds rounds of $runs runs each:"
  sort -k1,1 -k2,2n "$dir/times" | awk '
    { t[$1, ++n[$1]] = $2; sum[$1] += $2 }
    END {
      for (c in n) { mean[c] = sum[c] / n[c]; median[c] = t[c, int((n[c] + 1) / 2)] }
      printf "  plain        mean %.3f ms, median %.3f ms\n", mean["plain"], median["plain"]
      printf "  all outputs  mean %.3f ms, median %.3f ms\n", mean["all-outputs"],
             median["all-outputs"]
      printf "  six files    mean %.3f ms, median %.3f ms\n", mean["six-files"],
             median["six-files"]
      printf "  ratio        of the means %.2f, of the medians %.2f\n",
             mean["all-outputs"] / mean["plain"], median["all-outputs"] / median["plain"]
      printf "  against the six-file floor: of the means %.2f, of the medians %.2f\n",
             mean["all-outputs"] / mean["six-files"], median["all-outputs"] / median["six-files"]
      printf "  six files and a thread  mean %.3f ms, median %.3f ms\n", mean["six-files-thread"],
             median["six-files-thread"]
      printf "  against that floor: of the means %.2f, of the medians %.2f\n",
             mean["all-outputs"] / mean["six-files-thread"],
             median["all-outputs"] / median["six-files-thread"]
    }'
done
