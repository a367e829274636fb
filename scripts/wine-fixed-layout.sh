#!/bin/sh
# wine64 with the address layout of its process left unrandomized: a randomized layout can
# put the kernel's own mappings where wine's loader reserves its address ranges, and the
# start then fails with status 1 and no output. It costs nothing measurable
# (bench/windows-stress.sh; its figures are in the README).
exec setarch -R /usr/lib/wine/wine64 "$@"
