#!/usr/bin/env bash
# Checks the release's packages (scripts/package.sh) as their users get them: the sums,
# lintian on the .deb (its manual pages and changelog among it), the user documents, the
# licence and the notices each one carries (the .deb's copyright
# file read by lintian as machine-readable, against the files the links took), and each one
# unpacked into an empty directory: tests with no arguments (the warning, PASS, status 0)
# and run-report -- ./tests (the run's events); the programs linked again from the objects
# archive, run the same way; the .zip's programs run under wine and show their version
# resource and manifest.
# Usage: tests/package/check.sh DIST_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
[ $# -gt 0 ] || cli_refuse "missing DIST_DIR, the directory of the packages (scripts/package.sh writes build-release/dist)"
cli_at_most 1 "$@"
[ -d "$1" ] || cli_refuse "not a directory: $1"
dist="$(cd "$1" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
checks=0
failures=0
check() {
  checks=$((checks + 1))
  if [ "$1" = ok ]; then
    echo "  ok    $2"
  else
    failures=$((failures + 1))
    echo "  FAIL  $2${3:+: $3}"
  fi
}

deb=$(ls "$dist"/*.deb)
version=$(dpkg-deb -f "$deb" Version)
tarball="$dist/tarnwick-tests-$version-linux-x86_64.tar.gz"
zip="$dist/tarnwick-tests-$version-windows-x64.zip"
objects="$dist/tarnwick-tests-$version-linux-x86_64-objects.tar.gz"

echo "package check: $dist"
if (cd "$dist" && sha256sum --quiet -c SHA256SUMS); then check ok SHA256SUMS; else check fail SHA256SUMS; fi
# Errors and warnings fail; the other levels are shown.
if lintian --fail-on error,warning -I -E --pedantic "$deb" >"$tmp/lintian" 2>"$tmp/lintian.err"; then
  check ok "lintian $(basename "$deb")"
else
  check fail "lintian $(basename "$deb")" "$(cat "$tmp/lintian.err")"
fi
sed 's/^/        /' "$tmp/lintian"

# The unpacked packages, each in an empty directory.
mkdir "$tmp/tar" "$tmp/deb" "$tmp/zip"
tar -xzf "$tarball" -C "$tmp/tar"
dpkg-deb -x "$deb" "$tmp/deb"
unzip -q "$zip" -d "$tmp/zip"
linux="$tmp/tar/tarnwick-tests-$version-linux-x86_64"
windows="$tmp/zip/tarnwick-tests-$version-windows-x64"

# The README's user part names the licence and the objects archive.
readme_missing() {
  local want
  for want in "Apache License 2.0" "$(basename "$objects")"; do
    grep -qF -- "$want" "$1" 2>/dev/null || echo -n " README.md: \"$want\""
  done
}

# The licence and the notices: LICENSE and NOTICE as the tree has them, and every
# component that the static links bring, each a copyright file of its own with a line in
# the index.
notices() {
  local dir=$1 label=$2 file missing=""
  shift 2
  for file in LICENSE NOTICE; do cmp -s "$dir/$file" "$root/$file" || missing+=" $file"; done
  for file in "$@"; do
    [ -s "$dir/licenses/$file" ] && grep -q "^$file " "$dir/licenses/README.txt" ||
      missing+=" $file"
  done
  missing+=$(readme_missing "$dir/README.md")
  if [ -z "$missing" ]; then check ok "$label: README, licence and notices"; else check fail "$label" "missing$missing"; fi
}
notices "$linux" "$(basename "$tarball")" re2.txt zlib.txt libunwind.txt glibc.txt gcc-runtime.txt
notices "$windows" "$(basename "$zip")" re2.txt zlib.txt mingw-w64.txt gcc-runtime.txt
# In the .deb, the copyright file: the project's licence first, over all files, then a
# paragraph with a licence of its own for each library (the files are checked below, with
# the relinking).
doc="$tmp/deb/usr/share/doc/tarnwick-tests"
copyright="$doc/copyright"
missing=$(readme_missing "$doc/README.md")
cmp -s "$doc/NOTICE" "$root/NOTICE" || missing+=" NOTICE"
files=$(sed -n 's/^Files: //p' "$copyright")
licences=$(sed -n 's/^License: //p' "$copyright")
[ "$(head -1 <<<"$files")" = "*" ] && [ "$(head -1 <<<"$licences")" = Apache-2.0 ] ||
  missing+=" the paragraph of Files: * under Apache-2.0 first"
[ "$(grep -c . <<<"$licences")" = 6 ] && [ "$(grep -c . <<<"$files")" = 6 ] ||
  missing+=" a paragraph for each of the 5 libraries"
if [ -z "$missing" ]; then
  check ok "$(basename "$deb"): README, licence and notices"
else
  check fail "$(basename "$deb"): README, licence and notices" "missing$missing"
fi

# The .deb's changelog, made from CHANGELOG.md, starts at the package's version.
changelog_version=$(gunzip -c "$doc/changelog.gz" | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
if [ "$changelog_version" = "$version" ]; then
  check ok "$(basename "$deb"): changelog at $version"
else
  check fail "$(basename "$deb"): changelog" "its newest entry is \"$changelog_version\", the package $version"
fi

# The user documents in each package, as its users read them: all there, the manual pages
# in the .deb compressed where man finds them, no path of the development tree and no link
# that leads out of the package (tests/docs/check_documents.sh --package).
mkdir -p "$tmp/deb-docs/man"
cp -r "$doc"/. "$tmp/deb-docs/"
for page in "$tmp/deb/usr/share/man/man1"/*.1.gz; do
  gunzip -c "$page" >"$tmp/deb-docs/man/$(basename "$page" .gz)"
done
for tree in "$linux" "$windows" "$tmp/deb-docs"; do
  label=$(basename "$tree")
  [ "$tree" = "$tmp/deb-docs" ] && label=$(basename "$deb")
  missing=""
  for want in README.md command-line.md outputs.md run-report.md images/cpu-prof.png man/tests.1 \
    man/run-report.1; do
    [ -s "$tree/$want" ] || missing+=" $want"
  done
  if [ -z "$missing" ] && "$root/tests/docs/check_documents.sh" --package "$tree" >"$tmp/docs" 2>&1; then
    check ok "$label: user documents"
  else
    check fail "$label: user documents" "${missing:+missing$missing; }$(grep -v '^  ok' "$tmp/docs")"
  fi
done

# run DIR PROGRAM [ARG...]: the program started in DIR (through $prefix), its standard
# output, standard error and status in $tmp.
prefix=()
run() {
  local dir=$1
  shift
  set +e
  (cd "$dir" && "${prefix[@]}" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null)
  echo $? >"$tmp/status"
  set -e
}

# The no-argument run and run-report's events, with the start's time and the elapsed
# seconds as placeholders.
smoke() {
  local label=$1 dir=$2 tests=$3 report=$4
  run "$dir" "./$tests"
  if [ "$(cat "$tmp/out")" = PASS ] && [ "$(cat "$tmp/err")" = "testing: warning: no tests to run" ] &&
    [ "$(cat "$tmp/status")" = 0 ]; then
    check ok "$label: ./$tests"
  else
    check fail "$label: ./$tests" "status $(cat "$tmp/status"), output $(cat "$tmp/out" "$tmp/err")"
  fi
  run "$dir" "./$report" -- "./$tests"
  sed -E 's/"time":"[0-9T:.-]+Z"/"time":T/; s/"elapsed":[0-9.]+/"elapsed":E/' "$tmp/out" >"$tmp/events"
  cat >"$tmp/want" <<EOF
{"event":"start","package":"brindlemoor/tarnwick/tests","program":"./$tests","args":["-test.v=tojson"],"time":T}
{"event":"output","text":"testing: warning: no tests to run"}
{"event":"verdict","result":"pass","text":"PASS"}
{"event":"end","verdict":"pass","status":0,"status_from":"process","elapsed":E}
EOF
  if cmp -s "$tmp/events" "$tmp/want" && [ "$(cat "$tmp/status")" = 0 ]; then
    check ok "$label: ./$report -- ./$tests"
  else
    check fail "$label: ./$report -- ./$tests" "status $(cat "$tmp/status"), events $(cat "$tmp/out" "$tmp/err")"
  fi
}
smoke "$(basename "$tarball")" "$linux" tests run-report
smoke "$(basename "$deb")" "$tmp/deb/usr/lib/tarnwick-tests" tests run-report

# The programs linked again from the objects archive, unpacked into an empty directory,
# against the machine's libraries: they run as the packages' do, and with the Debian
# packages that the release was linked with they are the packages' programs byte for byte.
# Each link's trace, asked for twice, names the archive members it took: lld's as
# archive(member), GNU ld's as (archive)member after the archives it opened.
mkdir "$tmp/objects"
tar -xzf "$objects" -C "$tmp/objects"
relink="$tmp/objects/tarnwick-tests-$version-linux-x86_64-objects"
relinked=no
if (cd "$relink" && ./link.sh -Wl,--trace,--trace >"$tmp/trace" 2>"$tmp/link.err"); then
  relinked=yes
  check ok "$(basename "$objects"): ./link.sh"
  smoke "linked again from $(basename "$objects")" "$relink" tests run-report
  differs=""
  while read -r pkg want; do
    have=$(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null) || have=none
    [ "$have" = "$want" ] || differs+=" $pkg $have (linked with $want)"
  done <"$relink/linked-with.txt"
  if [ -n "$differs" ]; then
    echo "  --    not compared with the packages' programs: this machine has$differs"
  else
    differs=""
    for program in tests run-report; do
      cmp -s "$relink/$program" "$linux/$program" || differs+=" $program"
    done
    if [ -z "$differs" ]; then
      check ok "programs linked again: the packages' byte for byte"
    else
      check fail "programs linked again: the packages' byte for byte" "differ:$differs"
    fi
  fi
else
  check fail "$(basename "$objects"): ./link.sh" "$(tail -n 5 "$tmp/link.err")"
fi

# The .deb's copyright file against the files whose code the links took: each file that is
# not the project's own is named by a library's paragraph (the first paragraph covers all
# files, so lintian would not see one missing). lintian reads a copyright file as
# machine-readable only in a source package, matching each paragraph against its tree: the
# one made here has for its tree those files, by name, beside the copyright file, so that
# lintian also finds no paragraph naming a file that no link took.
if [ "$relinked" = yes ]; then
  taken=$(sed -nE 's/^\(([^)]*)\).*/\1/p; t; s/^([^(]*)\(.*\)$/\1/p; t; /\.a$/d; p' "$tmp/trace" |
    (cd "$relink" && xargs -r realpath -m) | LC_ALL=C sort -u)
  patterns=$(sed -n 's/^Files: //p' "$copyright" | tail -n +2)
  source="$tmp/dep5/tarnwick-tests-$version"
  uncovered=""
  while read -r path; do
    if [ "${path#"$relink"/}" != "$path" ]; then
      name=${path#"$relink"/}
    else
      name=${path#/}
      covered=no
      for pattern in $patterns; do
        [[ $name == $pattern ]] && covered=yes
      done
      [ "$covered" = yes ] || uncovered+=" /$name"
    fi
    mkdir -p "$source/$(dirname "$name")"
    : >"$source/$name"
  done <<<"$taken"
  mkdir -p "$source/debian/source"
  echo '3.0 (native)' >"$source/debian/source/format"
  cp "$copyright" "$source/debian/copyright"
  gunzip -c "$doc/changelog.gz" >"$source/debian/changelog"
  {
    dpkg-deb -f "$deb" Maintainer | sed 's/^/Maintainer: /; 1s/^/Source: tarnwick-tests\nSection: devel\nPriority: optional\n/'
    printf 'Standards-Version: 4.6.2\n\nPackage: tarnwick-tests\nArchitecture: amd64\n'
    printf 'Description: %s\n' "$(dpkg-deb -f "$deb" Description)"
  } >"$source/debian/control"
  # dpkg-source leaves archives and object files out of a source package unless told.
  (cd "$tmp/dep5" && dpkg-source --tar-ignore=.git -b "$(basename "$source")" >/dev/null)
  : >"$tmp/lintian"
  : >"$tmp/lintian.err"
  if [ -z "$uncovered" ] && lintian -C debian/copyright/dep5 --fail-on error,warning -I -E --pedantic \
    "$tmp/dep5/tarnwick-tests_$version.dsc" >"$tmp/lintian" 2>"$tmp/lintian.err"; then
    check ok "$(basename "$deb"): copyright file, machine-readable, against the $(grep -c . <<<"$taken") files the links took"
    sed 's/^/        /' "$tmp/lintian"
  else
    check fail "$(basename "$deb"): copyright file" \
      "${uncovered:-the findings of lintian below}${uncovered:+: no paragraph names them}"
    sed 's/^/        /' "$tmp/lintian" "$tmp/lintian.err"
  fi
fi

# The Windows programs under wine, in the prefix of the development build's tree.
BUILD_DIR="$root/build-windows" "$root/scripts/setup-windows.sh"
. "$root/scripts/wine-session.sh" "$root/build-windows"
prefix=("$wine")
smoke "$(basename "$zip")" "$windows" tests.exe run-report.exe
for exe in tests.exe run-report.exe; do
  rc=$(x86_64-w64-mingw32-windres -i "$windows/$exe" -O rc)
  missing=""
  for want in "\"ProductName\", \"tarnwick tests\"" "\"FileVersion\", \"$version\"" \
    "\"ProductVersion\", \"$version\"" "\"OriginalFilename\", \"$exe\"" "\"FileDescription\"" \
    "RT_MANIFEST" ">true</longPathAware>" ">UTF-8</activeCodePage>"; do
    grep -qF -- "$want" <<<"$rc" || missing+=" $want"
  done
  if [ -z "$missing" ]; then check ok "$exe: version resource and manifest"; else check fail "$exe: resources" "missing$missing"; fi
done

echo "package check: $((checks - failures)) of $checks checks passed"
[ "$failures" = 0 ]
