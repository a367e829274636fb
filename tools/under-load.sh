#!/usr/bin/env bash
# Runs a command beside busy loops, as on a shared machine whose other work takes the cores:
# each loop is a process that only spins, ended (with everything it started) when the command
# ends, however it ends. The command's own status is this script's.
# Usage: tools/under-load.sh [LOOPS] COMMAND [ARGS...]   (LOOPS defaults to 2)
set -uo pipefail
. "$(dirname "$0")/../scripts/cli.sh"
cli_help "$@"
loops=2
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  loops=$1
  shift
fi
[ $# -gt 0 ] || cli_refuse "missing COMMAND"

pids=()
stop_loops() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  pids=()
}
# A signal to this script ends the loops too; the command, in the foreground, gets it from
# the terminal or the caller like any child.
trap stop_loops EXIT
trap 'stop_loops; exit 130' INT
trap 'stop_loops; exit 143' TERM

for ((i = 0; i < loops; ++i)); do
  # The loop is the started shell itself, so killing its pid ends it.
  bash -c 'while :; do :; done' &
  pids+=("$!")
done
echo "under-load: ${#pids[@]} busy loops beside: $*" >&2
"$@"
status=$?
stop_loops
exit $status
