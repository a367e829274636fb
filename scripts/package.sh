#!/usr/bin/env bash
# Builds the release and packs it, on a Debian machine as root (it installs what is missing
# through scripts/setup.sh and scripts/setup-windows.sh):
#   build-release/dist/tarnwick-tests-VERSION-linux-x86_64.tar.gz
#   build-release/dist/tarnwick-tests_VERSION_amd64.deb
#   build-release/dist/tarnwick-tests-VERSION-windows-x64.zip
#   build-release/dist/tarnwick-tests-VERSION-linux-x86_64-objects.tar.gz
#   build-release/dist/SHA256SUMS
# Each package holds tests and run-report, the user documents (scripts/user-documents.sh:
# the package's README, the command line, the outputs, run-report, the manual pages), the
# licence (LICENSE, NOTICE) and the copyright files of the Debian packages whose code the static links put
# into the programs, taken from those packages now (the .deb, all of them in its
# machine-readable copyright file). The objects archive holds what linking the Linux
# programs again takes: the object files and archives of this project's own code and the
# link commands as the build ran them. VERSION is the project's (project() in
# CMakeLists.txt). Every file is dated by the last commit (or SOURCE_DATE_EPOCH when set),
# owned by root and listed in a fixed order, so that the same tree gives the same packages
# byte for byte (tools/reproducible.sh).
# The release builds (build-release/linux, build-release/windows) hold the programs alone.
# Usage: scripts/package.sh   (no arguments)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/cli.sh
cli_help "$@"
[ $# -eq 0 ] || cli_refuse "no arguments are taken, not: $*"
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
  cmake "$build" -DCMAKE_INSTALL_BINDIR=. -DCMAKE_INSTALL_DOCDIR=. >/dev/null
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

# notice DIR FILE COMPONENT CXX ARCHIVE...: the copyright file of the Debian package (or
# packages) that installs ARCHIVE as the compiler CXX finds it, into DIR/FILE, and a line of
# DIR/README.txt naming the component and the packages with their versions. The archives'
# paths and the packages are kept for the .deb's copyright file and the objects archive.
declare -A notice_paths notice_from notice_component
linked_with=()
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
    notice_paths["$dir/$file"]+="${notice_paths["$dir/$file"]:+ }${path#/}"
    case " $from " in *" $pkg "*) continue ;; esac
    from+="${from:+, }$pkg $(dpkg-query -W -f='${Version}' "$pkg")"
    linked_with+=("$pkg $(dpkg-query -W -f='${Version}' "$pkg")")
    copyrights+=("/usr/share/doc/$pkg/copyright")
  done
  notice_from["$dir/$file"]=$from
  notice_component["$dir/$file"]=$component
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

# The tree of one archive: the programs, LICENSE and NOTICE as installed, the user
# documents, the notices.
lay_out() {
  local build=$1 dir=$2
  cmake --install "$build" --prefix "$dir" >/dev/null
  scripts/user-documents.sh "$dir" "$version"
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
# The start files are code of the two libraries too. libm.a is a linker script: the archive
# it names for the release's version of the library is what the link reads.
libm=$(grep -o 'libm-[0-9.]*\.a' "$("$linux_cxx" -print-file-name=libm.a)")
notice "$linux_tree/licenses" glibc.txt "GNU C Library" "$linux_cxx" libc.a "$libm" \
  crt1.o crti.o crtn.o
notice "$linux_tree/licenses" gcc-runtime.txt "GCC runtime: libstdc++, libgcc" "$linux_cxx" \
  libstdc++.a libgcc.a libgcc_eh.a crtbeginT.o crtend.o
linux_libraries=("${linked_with[@]}")

# The objects archive. The GNU C Library's licence (LGPL 2.1, section 6) asks that whoever
# receives a program linked statically with it can link that program again against another
# release of the library, a changed one included. That takes this project's own object files
# and archives, which the links read from the build tree, and the links' commands, which
# ninja gives as it runs them: they are taken as they are, with the build tree's and the
# source tree's paths made relative to the archive, the compiler found on the PATH, and the
# arguments of link.sh added for a C library of the user's choosing.
objects_tree="$stage/$name-$version-linux-x86_64-objects"
mkdir -p "$objects_tree"
# linked_tool PROGRAM: the Debian package that installs PROGRAM as the PATH finds it, and its
# version.
linked_tool() {
  local pkg
  pkg=$(dpkg -S "$(realpath "$(command -v "$1")")" | head -1 | sed 's/: .*//; s/:.*//')
  echo "$pkg $(dpkg-query -W -f='${Version}' "$pkg")"
}

# link_command TARGET: the line of link.sh that links TARGET, its inputs copied into the
# archive's tree.
link_command() {
  local target=$1 command word previous="" words out
  command=$(ninja -C "$linux" -t commands "$target" | tail -1)
  command=${command#: && }
  command=${command% && :}
  case "$command" in *[\\\'\"\$]*)
    echo "package: the link of $target has quoted words, which are not rewritten: $command" >&2
    exit 1
  esac
  read -ra words <<<"$command"
  out=("$(basename "${words[0]}")" '"$@"')
  for word in "${words[@]:1}"; do
    if [ "$previous" = -o ]; then
      word=$(basename "$word")
    else
      case "$word" in
        -Wl,--symbol-ordering-file=*)
          cp "${word#*=}" "$objects_tree/"
          word="-Wl,--symbol-ordering-file=$(basename "${word#*=}")"
          ;;
        -* | /*) ;;
        *.o | *.a)
          mkdir -p "$objects_tree/$(dirname "$word")"
          [ -f "$objects_tree/$word" ] || cp "$linux/$word" "$objects_tree/$word"
          ;;
      esac
    fi
    out+=("$word")
    previous=$word
  done
  case "${out[*]}" in *"$root"* | *"$linux"*)
    echo "package: the link of $target names the tree: ${out[*]}" >&2
    exit 1
  esac
  echo "${out[*]}"
}
{
  cat <<'EOF'
#!/bin/sh
# Links tests and run-report here from the object files and archives beside this script,
# with the release's own link commands, against the libraries that the compiler finds: the
# machine's, or those of directories given as arguments (-L DIR, -B DIR), which go to both
# links. The debug information is then stripped, as in the packages.
set -e
cd "$(dirname "$0")"
EOF
  link_command tests
  link_command run-report
  echo 'strip --strip-debug tests run-report'
} >"$objects_tree/link.sh"
printf '%s\n' "${linux_libraries[@]}" "$(linked_tool "$linux_cxx")" "$(linked_tool ld.lld)" \
  "$(linked_tool strip)" >"$objects_tree/linked-with.txt"
cp "$linux_tree/LICENSE" "$linux_tree/NOTICE" "$objects_tree/"
cp -r "$linux_tree/licenses" "$objects_tree/"
cat >"$objects_tree/README.md" <<EOF
# tarnwick tests $version: the Linux programs' object files, to link them again

The Linux programs of tarnwick tests $version, \`tests\` and \`run-report\` in
\`$name-$version-linux-x86_64.tar.gz\` and \`${name}_${version}_amd64.deb\`, are linked
statically with the GNU C Library. Its licence, the GNU Lesser General Public License 2.1
(section 6), lets whoever receives them link them again against another release of that
library, a changed one included. This archive holds what that takes: the object files and
archives of tarnwick tests' own code that the two links read (under \`src/\`, where the
build tree has them), the two link commands as the release's build ran them (\`link.sh\`)
and the order of symbols that the link of \`tests\` follows (\`startup_order.txt\`).

    ./link.sh                # tests and run-report, here, with this machine's libraries
    ./link.sh -B DIR         # with the C library built in DIR (libc.a, crt1.o, ...)

The links need the C++ compiler, lld and the static libraries of RE2, zlib and libunwind
(on Debian: g++, lld, libre2-dev, zlib1g-dev, libunwind-dev). The release was linked with
the Debian packages of \`linked-with.txt\`; with those, \`link.sh\` gives the packages'
programs byte for byte. The code here is under the Apache License 2.0 (\`LICENSE\`,
\`NOTICE\`); \`licenses/\` holds the copyright files of the libraries that the links take in.
EOF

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
# on everyone's PATH), the README, the NOTICE, and the copyright file, which holds the
# licence and the notices.
deb="$stage/deb"
doc="$deb/usr/share/doc/$name"
mkdir -p "$deb/usr/lib/$name" "$doc" "$deb/DEBIAN"
cp "$linux_tree/tests" "$linux_tree/run-report" "$deb/usr/lib/$name/"
cp "$linux_tree"/*.md "$linux_tree/NOTICE" "$doc/"
cp -r "$linux_tree/images" "$doc/"
# The manual pages, compressed as Debian's policy asks.
mkdir -p "$deb/usr/share/man/man1"
for page in "$linux_tree"/man/*.1; do
  gzip -9n <"$page" >"$deb/usr/share/man/man1/$(basename "$page").gz"
done

# The copyright file is in the machine-readable format: the licence of this project's own
# code first, then a paragraph for each library that the links take in, naming the files
# its code came from as Debian installs them. Each library's licence text is the copyright
# file of the Debian package that installs those files, in full, and its holders are that
# file's Copyright fields (a file of free form has none: a statement stands for them).
# field_text FILE: FILE's lines as the continuation lines of a field.
field_text() {
  expand "$1" | sed 's/[[:space:]]*$//; s/^$/./; s/^/ /'
}
# holders FILE: the Copyright fields of a machine-readable copyright file's Files
# paragraphs, but for those of Debian's own packaging, one statement a line, each once.
holders() {
  awk '
    function flush(   n, i, c) {
      if (files !~ /^debian\// && copyright != "") {
        n = split(copyright, c, "\n")
        for (i = 1; i <= n; i++) if (c[i] != "" && !(c[i] in seen)) { seen[c[i]] = 1; print c[i] }
      }
      files = ""; copyright = ""; field = ""
    }
    /^[ \t]*$/ { flush(); next }
    /^[^ \t]/ {
      field = $0; sub(/:.*/, "", field); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (field == "Files") files = value; else if (field == "Copyright") copyright = value
      next
    }
    field == "Copyright" { line = $0; sub(/^[ \t]+/, "", line); copyright = copyright "\n" line }
    END { flush() }' "$1"
}
# library_paragraph FILE LICENCE STATEMENT: the paragraph of the library whose notice is
# licenses/FILE, under the licence of that short name.
library_paragraph() {
  local key="$linux_tree/licenses/$1" licence=$2 statements
  statements=$(holders "$key")
  [ -n "$statements" ] || statements=$3
  echo
  echo "Files: ${notice_paths[$key]}"
  echo "Copyright: $(sed '2,$s/^/ /' <<<"$statements")"
  echo "Comment: ${notice_component[$key]} (Debian: ${notice_from[$key]})."
  echo " The licence text is the copyright file of Debian's package, in full."
  echo "License: $licence"
  field_text "$key"
}
fsf="Free Software Foundation, Inc., and the other holders that the licence text names"
{
  cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tarnwick tests
Upstream-Contact: $maintainer
Comment: tarnwick tests $version: the test executable of brindlemoor/tarnwick/tests and
 run-report. The two programs are linked statically: beside the code of tarnwick tests
 they hold code that their links took from the files named in the paragraphs after the
 first, one paragraph for each library. The object files of tarnwick tests and the link
 commands, with which the programs can be linked again against another build of the GNU
 C Library, are released beside this package:
 $name-$version-linux-x86_64-objects.tar.gz.

Files: *
Copyright: $(sed -n 's/^Copyright //p' "$root/NOTICE")
License: Apache-2.0
 Licensed under the Apache License, Version 2.0 (the "License"); you may not
 use these files except in compliance with the License. You may obtain a copy
 of the License at
 .
     http://www.apache.org/licenses/LICENSE-2.0
 .
 Unless required by applicable law or agreed to in writing, software
 distributed under the License is distributed on an "AS IS" BASIS, WITHOUT
 WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See the
 License for the specific language governing permissions and limitations under
 the License.
 .
 On Debian systems, the full text of the Apache License, Version 2.0 can be
 found in the file /usr/share/common-licenses/Apache-2.0.
EOF
  library_paragraph re2.txt "BSD-3-google and Lucent" ""
  library_paragraph zlib.txt Zlib ""
  library_paragraph libunwind.txt Expat ""
  library_paragraph glibc.txt LGPL-2.1+ "$fsf"
  library_paragraph gcc-runtime.txt "GPL-3+ with GCC-Runtime-Library-3.1 exception" "$fsf"
} >"$doc/copyright"
# The changelog: a Debian entry for each numbered section of CHANGELOG.md ("## 1.0.0
# (2026-12-18)"), newest first as there, dated at noon UTC of the section's day, each item
# a bullet wrapped at 78 columns.
awk -v name="$name" -v maintainer="$maintainer" '
  function flush_item(   n, words, i, line) {
    if (item == "") return
    n = split(item, words, " ")
    line = "  *"
    for (i = 1; i <= n; i++) {
      if (length(line) + 1 + length(words[i]) > 78) { print line; line = "   " }
      line = line " " words[i]
    }
    print line
    item = ""
  }
  function close_entry() {
    flush_item()
    if (open) printf "\n -- %s  %s\n\n", maintainer, date
    open = 0
  }
  /^## / {
    close_entry()
    if ($2 !~ /^[0-9]/) next
    day = $3
    gsub(/[()]/, "", day)
    cmd = "date -u -R -d " day "T12:00:00Z"
    cmd | getline date
    close(cmd)
    printf "%s (%s) unstable; urgency=medium\n\n", name, $2
    open = 1
    next
  }
  open && /^- / { flush_item(); item = substr($0, 3); next }
  open && /^  +[^ ]/ { sub(/^ +/, ""); item = item " " $0; next }
  END { close_entry() }
' "$root/CHANGELOG.md" | sed '$d' | gzip -9n >"$doc/changelog.gz"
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
  "$windows_tree/run-report.exe" "$deb/usr/lib/$name/tests" "$deb/usr/lib/$name/run-report" \
  "$objects_tree/link.sh"

for tree in "$linux_tree" "$objects_tree"; do
  tar -C "$stage" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" -cf - "$(basename "$tree")" |
    gzip -9n >"$dist/$(basename "$tree").tar.gz"
done
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$deb" \
  "$dist/${name}_${version}_amd64.deb" >/dev/null
# zip writes local times: the time zone is fixed too. -X leaves out the owners and the
# extra time stamps.
(cd "$stage" && find "$(basename "$windows_tree")" | LC_ALL=C sort |
  TZ=UTC zip -q -X -9 -@ "$dist/$(basename "$windows_tree").zip")
# The list's order is the bytes' order, whatever the locale's collation.
(cd "$dist" && export LC_ALL=C && sha256sum -- *.tar.gz *.deb *.zip >SHA256SUMS)
echo "package: $dist:"
(cd "$dist" && ls -l -- *)
