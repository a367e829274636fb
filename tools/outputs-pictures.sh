#!/usr/bin/env bash
# Makes the pictures of docs/outputs.md (docs/images/*.png) from a real run: builds the test
# executable and lock_waits in the native build, runs them for every output, and opens each
# output in its viewer with tests/docs/open_outputs.mjs, which saves what the viewer shows.
# ./test re-runs the opening and the names it must find, not the pictures.
# Usage: tools/outputs-pictures.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
[ $# -eq 0 ] || cli_refuse "no arguments are taken, not: $*"
build="$root/build"
ninja -C "$build" tests lock_waits
if [ ! -d "$root/tests/docs/node_modules" ]; then
  (cd "$root/tests/docs" && npm ci --no-audit --no-fund --loglevel=error)
fi
node "$root/tests/docs/open_outputs.mjs" --tests "$build/src/entry/tests" \
  --lock-waits "$build/tests/lock_waits" --pictures "$root/docs/images"
