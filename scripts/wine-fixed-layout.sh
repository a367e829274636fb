#!/bin/sh
# wine64 with the address layout of its process left unrandomized. With the layout
# randomized, wine now and then fails to start a program: status 1 and no output at all
# (see bench/windows-stress.sh, whose figures are in the README).
exec setarch -R /usr/lib/wine/wine64 "$@"
