#!/usr/bin/env bash
# Builds the release and packs it, on a Debian machine as root (it installs what is missing
# through scripts/setup.sh and scripts/setup-windows.sh):
#   build-release/dist/tarnwick-tests-VERSION-linux-x86_64.tar.gz
#   build-release/dist/tarnwick-tests_VERSION_amd64.deb
#   build-release/dist/tarnwick-tests-VERSION-windows-x64.zip
#   build-release/dist/SHA256SUMS
# Each holds tests and run-report, the user part of README.md and the copyright files of
# the Debian packages whose code the static links put into the programs, taken from those
# packages now. VERSION is the project's (project() in CMakeLists.txt). Every file is dated
# by the last commit (or SOURCE_DATE_EPOCH when set), owned by root and listed in a fixed
# order, so that the same tree gives the same packages byte for byte (tools/reproducible.sh).
# The release builds (build-release/linux, build-release/windows) hold the programs alone.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
release="$root/build-release"
linux="$release/linux"
windows="$release/windows"
dist="$release/dist"
stage="$release/stage"
name=tarnwick-tests
maintainer="brindlemoor tarnwick maintainers <tarnwick-tests@brindlemoor.invalid>"
umask 022

BUILD_DIR="$linux" scripts/setup.sh release
# RE2's source, which the development build of Windows has fetched already, is copied
# rather than fetched again; setup-windows.sh fetches it anew when its version is not the
# machine's.
if [ ! -d "$windows/re2-src" ] && [ -f "$root/build-windows/re2-src/.tables-done" ]; then
  mkdir -p "$windows"
  cp -a "$root/build-windows/re2-src" "$windows/"
fi
BUILD_DIR="$windows" scripts/setup-windows.sh build
# The packages hold the programs at the top of their trees.
for build in "$linux" "$windows"; do
  cmake "$build" -DCMAKE_INSTALL_BINDIR=. >/dev/null
  ninja -C "$build" tests run-report
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux/CMakeCache.txt")
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || {
    echo "package: not a git checkout: set SOURCE_DATE_EPOCH to the release's date" >&2
    exit 2
  }
fi
export SOURCE_DATE_EPOCH
rm -rf "$stage" "$dist"
mkdir -p "$stage" "$dist"

# The README's user part: what comes before its first section, and the sections about
# running the programs. A section named here that README.md no longer has stops the packing.
user_sections="Profiles, trace and test log|Exit statuses|run-report: the run as events for CI"
user_readme() {
  awk -v wanted="$user_sections" '
    BEGIN { n = split(wanted, w, "|"); for (i = 1; i <= n; i++) keep[w[i]] = 1; on = 1 }
    /^## / { title = substr($0, 4); on = title in keep; if (on) found[title] = 1 }
    on { print }
    END {
      for (i = 1; i <= n; i++) if (!(w[i] in found)) {
        print "package: README.md has no section \"" w[i] "\"" > "/dev/stderr"; exit 1
      }
    }' "$root/README.md"
}

# notice DIR FILE COMPONENT CXX ARCHIVE...: the copyright file of the Debian package (or
# packages) that installs ARCHIVE as the compiler CXX finds it, into DIR/FILE, and a line of
# DIR/README.txt naming the component and the packages with their versions.
notice() {
  local dir=$1 file=$2 component=$3 cxx=$4
  shift 4
  local archive path pkg from="" copyrights=()
  for archive in "$@"; do
    path=$(realpath "$("$cxx" -print-file-name="$archive")")
    pkg=$(dpkg -S "$path" 2>/dev/null | head -1 | sed 's/: .*//; s/:.*//') || true
    if [ -z "$pkg" ] || [ ! -f "/usr/share/doc/$pkg/copyright" ]; then
      echo "package: no Debian package with a copyright file holds $path" >&2
      exit 1
    fi
    case " $from " in *" $pkg "*) continue ;; esac
    from+="${from:+, }$pkg $(dpkg-query -W -f='${Version}' "$pkg")"
    copyrights+=("/usr/share/doc/$pkg/copyright")
  done
  # Packages of one source (libstdc++ and libgcc) carry the same file: it is written once.
  cat "${copyrights[0]}" >"$dir/$file"
  for path in "${copyrights[@]:1}"; do
    cmp -s "$path" "${copyrights[0]}" || { printf '\n'; cat "$path"; } >>"$dir/$file"
  done
  printf '%-16s %-34s %s\n' "$file" "$component" "$from" >>"$dir/README.txt"
}

notices_header() {
  cat >"$1/README.txt" <<'EOF'
The programs of this package are linked statically: they hold code of the components
below. Each file here is the copyright file of the Debian package named beside it, as
Debian ships it, which gives that code's copyright holders and licence.

EOF
}

linux_cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$linux/CMakeCache.txt")
windows_cxx=x86_64-w64-mingw32-g++-posix  # as cmake/toolchain-mingw64.cmake names it

# The tree of one archive: the programs as installed, the README's user part, the notices.
lay_out() {
  local build=$1 dir=$2
  cmake --install "$build" --prefix "$dir" >/dev/null
  user_readme >"$dir/README.md"
  mkdir -p "$dir/licenses"
  notices_header "$dir/licenses"
}

linux_tree="$stage/$name-$version-linux-x86_64"
lay_out "$linux" "$linux_tree"
# The symbol table stays: stacks and profiles name functions from it. The debug information
# goes, as in the Windows build's link.
strip --strip-debug "$linux_tree/tests" "$linux_tree/run-report"
notice "$linux_tree/licenses" re2.txt "RE2" "$linux_cxx" libre2.a
notice "$linux_tree/licenses" zlib.txt "zlib" "$linux_cxx" libz.a
notice "$linux_tree/licenses" libunwind.txt "libunwind" "$linux_cxx" libunwind.a
notice "$linux_tree/licenses" glibc.txt "GNU C Library" "$linux_cxx" libc.a
notice "$linux_tree/licenses" gcc-runtime.txt "GCC runtime: libstdc++, libgcc" "$linux_cxx" \
  libstdc++.a libgcc.a libgcc_eh.a

windows_tree="$stage/$name-$version-windows-x64"
lay_out "$windows" "$windows_tree"
# RE2 is compiled here from Debian's source package, which carries its copyright file.
re2_version=$(cat "$windows/re2-src/.tables-done")
cp "$windows/re2-src/debian/copyright" "$windows_tree/licenses/re2.txt"
printf '%-16s %-34s %s\n' re2.txt "RE2" "re2 $re2_version (source package)" \
  >>"$windows_tree/licenses/README.txt"
notice "$windows_tree/licenses" zlib.txt "zlib" "$windows_cxx" libz.a
notice "$windows_tree/licenses" mingw-w64.txt "mingw-w64 runtime, winpthreads" "$windows_cxx" \
  libmingw32.a libmsvcrt.a libwinpthread.a
notice "$windows_tree/licenses" gcc-runtime.txt "GCC runtime: libstdc++, libgcc" "$windows_cxx" \
  libstdc++.a libgcc.a libgcc_eh.a

# The Debian package: the programs in /usr/lib/tarnwick-tests (no names of this generality
# on everyone's PATH), the README, and one copyright file that holds the notices.
deb="$stage/deb"
doc="$deb/usr/share/doc/$name"
mkdir -p "$deb/usr/lib/$name" "$doc" "$deb/DEBIAN"
cp "$linux_tree/tests" "$linux_tree/run-report" "$deb/usr/lib/$name/"
cp "$linux_tree/README.md" "$doc/"
{
  echo "tarnwick tests $version: the test executable of brindlemoor/tarnwick/tests and run-report."
  echo "The source tree of tarnwick tests states no licence of its own."
  echo
  cat "$linux_tree/licenses/README.txt"
  for file in "$linux_tree"/licenses/*.txt; do
    [ "$(basename "$file")" = README.txt ] && continue
    printf '\n===== %s\n\n' "$(grep "^$(basename "$file") " "$linux_tree/licenses/README.txt")"
    cat "$file"
  done
} >"$doc/copyright"
{
  echo "$name ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- $maintainer  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.gz"
# Installed-Size as dpkg-gencontrol counts it: each file's KiB rounded up, 1 for a directory.
installed_size=$(find "$deb" -path "$deb/DEBIAN" -prune -o -mindepth 1 -printf '%y %s\n' |
  awk '{ n += $1 == "f" ? int(($2 + 1023) / 1024) : 1 } END { print n }')
cat >"$deb/DEBIAN/control" <<EOF
Package: $name
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $installed_size
Section: devel
Priority: optional
Description: test executable of brindlemoor/tarnwick/tests, with run-report
 The test executable of the package brindlemoor/tarnwick/tests, with the test
 harness inside it: its -test.* flags, the run with its verdict and exit
 statuses, name patterns, CPU, allocation, blocking and contention profiles
 (pprof), an execution trace and a test log. run-report turns a run into
 JSON Lines events and a JUnit XML report for CI systems.
 .
 Both programs are linked statically; they lie in /usr/lib/tarnwick-tests.
EOF
# What lintian says of any static program that keeps its symbols, and why these do.
mkdir -p "$deb/usr/share/lintian/overrides"
cat >"$deb/usr/share/lintian/overrides/$name" <<EOF
# Linked statically on purpose: nothing to load at start-up, which is most of a no-argument
# run's time and memory, and no dependence on the libraries of one Debian release.
$name: statically-linked-binary [usr/lib/$name/*]
# Their debug information is stripped; the symbol table stays, since the programs' stacks
# and profiles name functions from it.
$name: unstripped-binary-or-object [usr/lib/$name/*]
EOF
(cd "$deb" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$deb/DEBIAN/md5sums"

# Dates, owners and modes as the tree says, whoever builds it whenever.
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
chmod -R u=rwX,go=rX "$stage"
chmod 0755 "$linux_tree/tests" "$linux_tree/run-report" "$windows_tree/tests.exe" \
  "$windows_tree/run-report.exe" "$deb/usr/lib/$name/tests" "$deb/usr/lib/$name/run-report"

tar -C "$stage" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
  --mtime="@$SOURCE_DATE_EPOCH" -cf - "$(basename "$linux_tree")" |
  gzip -9n >"$dist/$(basename "$linux_tree").tar.gz"
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$deb" \
  "$dist/${name}_${version}_amd64.deb" >/dev/null
# zip writes local times: the time zone is fixed too. -X leaves out the owners and the
# extra time stamps.
(cd "$stage" && find "$(basename "$windows_tree")" | LC_ALL=C sort |
  TZ=UTC zip -q -X -9 -@ "$dist/$(basename "$windows_tree").zip")
(cd "$dist" && sha256sum -- *.tar.gz *.deb *.zip >SHA256SUMS)
echo "package: $dist:"
(cd "$dist" && ls -l -- *)
