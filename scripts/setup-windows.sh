#!/usr/bin/env bash
# Installs what the Windows cross-build and its tests need on a fresh Debian machine (run as
# root), fetches Debian's RE2 source of the native build's version, regenerates the tables
# that Debian's source leaves out, and configures the build directory. Safe to run again:
# it installs, fetches and creates only what is missing.
#
# The RE2 source comes through an apt configuration of its own (a deb-src entry for the
# machine's suite at the mirror of the machine's own apt sources, its own lists and cache
# directories inside the build tree), so the machine's package lists stay as they are.
# Usage: scripts/setup-windows.sh [build]   (BUILD_DIR names the build directory, default
#        build-windows; "build" leaves out the wine prefix, which only running needs)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/cli.sh
cli_help "$@"
[ $# -le 1 ] || cli_refuse "one word at most, not: $*"
[ "${1:-build}" = build ] || cli_refuse "unknown word: $1"
root=$(pwd)
build=${BUILD_DIR:-build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev
          libre2-dev unicode-data python3 perl googletest nlohmann-json3-dev)
cli_install_debian_packages --no-install-recommends -- "${packages[@]}"

# The same RE2 as the native build links, so both builds check patterns alike.
re2_version=$(dpkg-query -W -f='${source:Version}' libre2-dev)
re2_src="$build/re2-src"
if [ ! -f "$re2_src/.tables-done" ] || [ "$(cat "$re2_src/.tables-done")" != "$re2_version" ]; then
  apt_dir="$build/apt"
  rm -rf "$apt_dir/parts"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  . /etc/os-release
  # The address and keyring of the machine's own entry for its suite, so that the fetch
  # goes through whatever mirror or proxy the machine is configured for.
  . "$root/scripts/apt-source-entry.sh"
  if ! source_entry_for "$VERSION_CODENAME" /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources >"$apt_dir/parts/re2-source.sources"; then
    echo "setup-windows: no apt entry (Types: deb) for the suite '$VERSION_CODENAME' in" \
      "/etc/apt/sources.list or /etc/apt/sources.list.d/, whose mirror would give RE2's" \
      "source package" >&2
    exit 1
  fi
  : >"$apt_dir/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
            -o "Dir::Etc::SourceParts=$apt_dir/parts"
            -o "Dir::State::Lists=$apt_dir/lists"
            -o "Dir::Cache=$apt_dir/cache")
  apt-get "${apt_opts[@]}" update -qq
  rm -rf "$build/re2-fetch" "$re2_src"
  mkdir -p "$build/re2-fetch"
  (cd "$build/re2-fetch" && apt-get "${apt_opts[@]}" source -qq "re2=$re2_version" >/dev/null)
  mv "$build/re2-fetch"/re2-*/ "$re2_src"
  rm -rf "$build/re2-fetch"
  # Debian's source drops the generated tables; its build makes them again from the
  # unicode-data package with the source's own generators (Debian's patch points them there).
  (
    cd "$re2_src"
    perl re2/make_perl_groups.pl >re2/perl_groups.cc
    python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc
    python3 re2/make_unicode_groups.py >re2/unicode_groups.cc
  )
  echo "$re2_version" >"$re2_src/.tables-done"
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset windows -B "$build" -DTARN_RE2_SOURCE="$re2_src" >/dev/null
fi

# The wine prefix that runs tests.exe, private to the build tree; made once, as making one
# takes seconds. A build that only packs the programs (scripts/setup-windows.sh build, as
# scripts/package.sh runs it) needs none.
if [ "${1:-}" != build ] && [ ! -f "$build/wineprefix/system.reg" ]; then
  WINEPREFIX="$build/wineprefix" WINEDEBUG=-all /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  WINEPREFIX="$build/wineprefix" /usr/lib/wine/wineserver -w
fi
