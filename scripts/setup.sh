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
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-test}

packages=(cmake ninja-build g++ lld pkgconf libre2-dev zlib1g-dev libunwind-dev liblzma-dev)
if [ "$mode" = test ]; then
  packages+=(clang libclang-rt-14-dev clang-format libgtest-dev libgmock-dev libbenchmark-dev
             hyperfine unicode-data libxml2-utils nlohmann-json3-dev lintian zip unzip
             chromium)
fi
if [ "$mode" = release ]; then
  packages+=(zip)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "$mode" = test ]; then
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# A build directory that ./run made holds the executable alone; ./test widens it to the
# tests and benchmarks, and ./run leaves a wider one as it is.
build=${BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset "$([ "$mode" = test ] && echo native || echo executable)" -B "$build" >/dev/null
elif [ "$mode" = test ] && grep -q '^TARN_BUILD_TESTS:BOOL=OFF' "$build/CMakeCache.txt"; then
  cmake "$build" -DTARN_BUILD_TESTS=ON -DTARN_BUILD_BENCH=ON >/dev/null
fi
