#!/usr/bin/env bash
# Checks the release's packages (scripts/package.sh) as their users get them: the sums,
# lintian on the .deb, the notices each one carries, and each one unpacked into an empty
# directory: tests with no arguments (the warning, PASS, status 0) and run-report -- ./tests
# (the run's events); the .zip's programs run under wine and show their version resource
# and manifest.
# Usage: tests/package/check.sh DIST_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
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

# The notices: every component that the static links bring, each a copyright file of its
# own with a line in the index; in the .deb, all of them in its copyright file.
notices() {
  local dir=$1 label=$2 file missing=""
  shift 2
  for file in "$@"; do
    [ -s "$dir/licenses/$file" ] && grep -q "^$file " "$dir/licenses/README.txt" ||
      missing+=" $file"
  done
  [ -s "$dir/README.md" ] || missing+=" README.md"
  if [ -z "$missing" ]; then check ok "$label: README and notices"; else check fail "$label" "missing$missing"; fi
}
notices "$linux" "$(basename "$tarball")" re2.txt zlib.txt libunwind.txt glibc.txt gcc-runtime.txt
notices "$windows" "$(basename "$zip")" re2.txt zlib.txt mingw-w64.txt gcc-runtime.txt
copyright="$tmp/deb/usr/share/doc/tarnwick-tests/copyright"
if [ "$(grep -c '^===== ' "$copyright")" = 5 ] && [ -s "$tmp/deb/usr/share/doc/tarnwick-tests/README.md" ]; then
  check ok "$(basename "$deb"): README and notices"
else
  check fail "$(basename "$deb"): README and notices"
fi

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
