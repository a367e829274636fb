#!/bin/sh
# wine64 with the address layout of its process left unrandomized: a randomized layout can
# put the kernel's own mappings where wine's loader reserves its address ranges, and the
# start then fails with status 1 and no output. It costs nothing measurable
# (bench/windows-stress.sh; bench/runs/ holds its figures).
# Usage: scripts/wine-fixed-layout.sh PROGRAM [ARGS...]   (in a wine session: WINEPREFIX set)
# It starts for every run of tests.exe under wine, so it stays a plain sh script and prints
# its usage itself, as scripts/cli.sh would.
case "${1:-}" in
  -h | --help)
    awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
    exit 0
    ;;
  "")
    echo "wine-fixed-layout.sh: missing PROGRAM" >&2
    awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0" >&2
    exit 2
    ;;
esac
exec setarch -R /usr/lib/wine/wine64 "$@"
