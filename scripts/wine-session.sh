# Sourced by the scripts that run tests.exe under wine: the build tree's private prefix and
# one wine server for the whole session, ended when the sourcing script exits.
#   . scripts/wine-session.sh BUILD_DIR    then run programs with "$wine" PROGRAM
export WINEPREFIX="$1/wineprefix" WINEDEBUG=-all
wine=/usr/lib/wine/wine64
# Refused when the prefix's server is already up, which serves as well.
/usr/lib/wine/wineserver -p 2>/dev/null || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
# The prefix's own processes (services, device drivers) start with the first program run;
# started by a program whose output is read through pipes, they would keep those pipes
# open after it ends. They start here, detached from every stream.
"$wine" wineboot </dev/null >/dev/null 2>&1 || true
