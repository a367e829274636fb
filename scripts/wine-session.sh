# Sourced by the scripts that run tests.exe under wine: the build tree's private prefix and
# one wine server for the whole session, ended when the sourcing script exits.
# Usage: . scripts/wine-session.sh BUILD_DIR    then run programs with "$wine" PROGRAM
# The prefix must exist (scripts/setup-windows.sh makes it): a server started for a missing
# prefix fails, and every run would then start a server of its own and end it again.
#
# Wine's error channel stays on: its lines (NNNN:err:..., and its loader's "wine: ..." lines,
# which no setting silences) go to the program's standard error, where they tell a failure
# of wine from one of the program's; tests/e2e's runner sets them apart from the program's
# text. Wine's crash handler is off: an unhandled exception ends the program at once with
# the exception's code as its status (0xC0000005 reads 5 to a Unix parent) and wine's
# "Unhandled ..." line, instead of a debugger that holds the program's streams open.
#
# For comparison (bench/windows-stress.sh): TARN_WINE_LAYOUT=random runs wine with the
# address layout randomized, as it is by default (scripts/wine-fixed-layout.sh), and
# TARN_WINE_SERVER=per-run keeps no server up, so that each run starts one and the
# prefix's own processes end with it.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  # Run rather than sourced: a session would end with this script, so it only says how.
  . "$(dirname "$0")/cli.sh"
  cli_help "$@"
  cli_refuse "source this file from a script: . scripts/wine-session.sh BUILD_DIR"
fi
if [ $# -eq 0 ]; then
  echo "wine-session: missing BUILD_DIR, the Windows build directory" >&2
  return 2
fi
export WINEPREFIX="$(cd "$1" 2>/dev/null && pwd)/wineprefix" WINEDEBUG=-all,err+all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-session: no wine prefix at $WINEPREFIX (scripts/setup-windows.sh makes it)" >&2
  exit 1
fi
wine="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine-fixed-layout.sh"
if [ "${TARN_WINE_LAYOUT:-}" = random ]; then wine=/usr/lib/wine/wine64; fi
# Status 2: the prefix's server is up already, which serves as well; it is another
# session's, which ends it (ending it here would end that session's runs).
wine_server_status=0
if [ "${TARN_WINE_SERVER:-}" = per-run ]; then
  wine_server_status=2
else
  /usr/lib/wine/wineserver -p || wine_server_status=$?
fi
if [ "$wine_server_status" = 0 ]; then
  # The sourcing script's own exit handler (removing its temporary files) runs too.
  wine_session_keep_exit() { wine_session_exit=${3:-}; }
  eval "wine_session_keep_exit $(trap -p EXIT)"
  trap "/usr/lib/wine/wineserver -k 2>/dev/null || true; $wine_session_exit" EXIT
elif [ "$wine_server_status" != 2 ]; then
  echo "wine-session: wine's server did not start for $WINEPREFIX (status $wine_server_status)" >&2
  exit 1
fi
# The prefix's own processes (services, device drivers) start with the first program run;
# started by a program whose output is read through pipes, they would keep those pipes
# open after it ends. They start here, detached from every stream.
"$wine" wineboot </dev/null >/dev/null 2>&1 || true
# No debugger for an unhandled exception: the crash handler's command is empty, so that
# starting it fails at once.
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
  /t REG_SZ /d "" /f </dev/null >/dev/null 2>&1 || {
  echo "wine-session: could not turn wine's crash handler off in $WINEPREFIX" >&2
  exit 1
}
