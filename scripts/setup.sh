#!/usr/bin/env bash
# Installs what building needs on a fresh Debian machine (run as root), and configures the
# build directory. Safe to run again: it installs only what is missing.
#   scripts/setup.sh run    what ./run needs: the compiler, CMake, Ninja, lld, RE2, zlib,
#                           libunwind (and the liblzma header its stand-ins follow)
#   scripts/setup.sh test   that, and what ./test adds: clang with its sanitizer and fuzzer
#                           runtimes, GoogleTest, Google Benchmark, nlohmann-json,
#                           hyperfine, Node.js, xmllint, the Unicode character database
#                           that the committed table of printable characters is checked
#                           against, what the release's checks use (lintian, zip, unzip),
#                           and Chromium, in which the documents' check opens the outputs
#                           in the viewer that docs/outputs.md shows
#   scripts/setup.sh release  what scripts/package.sh adds to "run": zip
# Usage: scripts/setup.sh [run|test|release]   (default test; BUILD_DIR names the build
#        directory, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/cli.sh
cli_help "$@"
[ $# -le 1 ] || cli_refuse "one mode at most, not: $*"
mode=${1:-test}
case $mode in
  run | test | release) ;;
  *) cli_refuse "unknown mode: $mode" ;;
esac

packages=(cmake ninja-build g++ lld pkgconf libre2-dev zlib1g-dev libunwind-dev liblzma-dev)
if [ "$mode" = test ]; then
  packages+=(clang libclang-rt-14-dev clang-format libgtest-dev libgmock-dev libbenchmark-dev
             hyperfine unicode-data libxml2-utils nlohmann-json3-dev lintian zip unzip
             chromium)
fi
if [ "$mode" = release ]; then
  packages+=(zip)
fi
if [ "$mode" = test ]; then
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi
cli_install_debian_packages -- "${packages[@]}"

# A build directory that ./run made holds the executable alone; ./test widens it to the
# tests and benchmarks, and ./run leaves a wider one as it is.
build=${BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset "$([ "$mode" = test ] && echo native || echo executable)" -B "$build" >/dev/null
elif [ "$mode" = test ] && grep -q '^TARN_BUILD_TESTS:BOOL=OFF' "$build/CMakeCache.txt"; then
  cmake "$build" -DTARN_BUILD_TESTS=ON -DTARN_BUILD_BENCH=ON >/dev/null
fi
