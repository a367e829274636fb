#!/usr/bin/env bash
# Builds the release twice (scripts/package.sh), from two clones in two temporary
# directories of different depths, one after the other and the second in another time zone
# and locale, and compares the SHA-256 of each artifact: tests, run-report, tests.exe,
# run-report.exe as built, and the packages, the objects archive and SHA256SUMS. When two
# differ it names where: the section of an executable that holds the first differing byte,
# or the first file of a package whose contents differ. The clones hold the tree as it
# stands, uncommitted and new files included (not the ignored ones), dated by the last commit.
# Usage: tools/reproducible.sh [--replace] [KEEP_DIR]
#   KEEP_DIR receives the first build's packages. A KEEP_DIR that exists and holds files is
#   refused, unless --replace is given: then its contents are deleted first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
replace=0
if [ "${1:-}" = --replace ]; then
  replace=1
  shift
fi
case "${1:-}" in -*) cli_refuse "unknown option: $1" ;; esac
[ $# -le 1 ] || cli_refuse "one KEEP_DIR at most, not: $*"
keep="${1:-}"
if [ -n "$keep" ] && [ $replace = 0 ] && [ -n "$(ls -A "$keep" 2>/dev/null)" ]; then
  cli_refuse "$keep exists and is not empty; give --replace to have its contents deleted"
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The working tree as a commit of its own, with the last commit's authors and dates (a CI
# clone may have no identity configured), through an index of its own: the repository's
# index and branches stay as they are.
export GIT_INDEX_FILE="$tmp/index"
git -C "$root" read-tree HEAD
git -C "$root" add -A
tree=$(git -C "$root" write-tree)
unset GIT_INDEX_FILE
last() { git -C "$root" log -1 --format="$1"; }
commit=$(GIT_AUTHOR_NAME="$(last %an)" GIT_AUTHOR_EMAIL="$(last %ae)" GIT_AUTHOR_DATE="$(last %aI)" \
  GIT_COMMITTER_NAME="$(last %cn)" GIT_COMMITTER_EMAIL="$(last %ce)" \
  GIT_COMMITTER_DATE="$(last %cI)" git -C "$root" commit-tree "$tree" -p HEAD -m "tree under test")

artifacts=(build-release/linux/src/entry/tests build-release/linux/src/report/run-report
           build-release/windows/tests.exe build-release/windows/run-report.exe)
clones=("$tmp/one/tarnwick" "$tmp/a-longer-second-directory/two/tarnwick-tests")
environments=("TZ=UTC LC_ALL=C.UTF-8" "TZ=Pacific/Chatham LC_ALL=C")
for i in 0 1; do
  clone=${clones[$i]}
  git clone -q --shared --no-checkout "$root" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  # RE2's source as scripts/setup-windows.sh fetched it for the development build.
  if [ -f "$root/build-windows/re2-src/.tables-done" ]; then
    mkdir -p "$clone/build-release/windows"
    cp -a "$root/build-windows/re2-src" "$clone/build-release/windows/"
  fi
  start=$SECONDS
  if ! (cd "$clone" && env ${environments[$i]} scripts/package.sh) >"$tmp/build-$i.log" 2>&1; then
    tail -n 30 "$tmp/build-$i.log" >&2
    echo "reproducible: build $((i + 1)) failed" >&2
    exit 2
  fi
  echo "reproducible: build $((i + 1)) in $clone: $((SECONDS - start)) s"
done
first=${clones[0]}
second=${clones[1]}
for f in "$first"/build-release/dist/*; do artifacts+=("build-release/dist/$(basename "$f")"); done

# The section of an ELF or PE file that holds byte OFFSET (from 0), from the tables of
# readelf and objdump: "NAME OFFSET SIZE" in hex.
section_at() {
  local file=$1 offset=$2 table name off size first_start=-1
  case "$(head -c 4 "$file" | od -An -c | tr -d ' ')" in
    177ELF)
      table=$(readelf -S -W "$file" | sed -n 's/^ *\[ *[0-9]*\] //p' |
        awk '$1 != "NULL" && $2 != "NOBITS" { print $1, $4, $5 }')
      ;;
    MZ*)
      table=$(x86_64-w64-mingw32-objdump -h "$file" |
        awk '$1 ~ /^[0-9]+$/ && $6 !~ /^0+$/ { print $2, $6, $3 }')
      ;;
    *)
      echo "the file"
      return
      ;;
  esac
  while read -r name off size; do
    if ((first_start < 0 || 16#$off < first_start)); then first_start=$((16#$off)); fi
    if ((offset >= 16#$off && offset < 16#$off + 16#$size)); then
      echo "section $name"
      return
    fi
  done <<<"$table"
  if ((offset < first_start)); then echo "the headers"; else echo "no section (a table after them)"; fi
}

# Where two builds of one artifact differ.
difference() {
  local a=$1 b=$2 offset
  case "$a" in
    *.tar.gz | *.zip | *.deb)
      mkdir -p "$tmp/a" "$tmp/b"
      rm -rf "$tmp/a/"* "$tmp/b/"*
      case "$a" in
        *.tar.gz) tar -xzf "$a" -C "$tmp/a" && tar -xzf "$b" -C "$tmp/b" ;;
        *.zip) unzip -q "$a" -d "$tmp/a" && unzip -q "$b" -d "$tmp/b" ;;
        *.deb) dpkg-deb -R "$a" "$tmp/a/x" && dpkg-deb -R "$b" "$tmp/b/x" ;;
      esac
      diff -rq "$tmp/a" "$tmp/b" | head -1 |
        sed -E "s|^Files $tmp/a/(.*) and .* differ\$|first file that differs: \1|
                s|^Only in $tmp/a/?|only in the first build: |; s|^Only in $tmp/b/?|only in the second: |" |
        grep . || echo "same files; the archive's own records differ"
      ;;
    *)
      offset=$(cmp "$a" "$b" 2>&1 | sed -n 's/.*differ: byte \([0-9]*\),.*/\1/p; s/.*EOF on .* after byte \([0-9]*\).*/\1/p')
      echo "first at byte $((offset - 1)), in $(section_at "$a" $((offset - 1)))"
      ;;
  esac
}

differing=0
echo "reproducible: SHA-256 of each artifact, two builds"
for artifact in "${artifacts[@]}"; do
  one=$(sha256sum <"$first/$artifact" | cut -d' ' -f1)
  two=$(sha256sum <"$second/$artifact" | cut -d' ' -f1)
  if [ "$one" = "$two" ]; then
    echo "  $one  $artifact"
  else
    differing=$((differing + 1))
    echo "  DIFFERS $artifact: $one / $two; $(difference "$first/$artifact" "$second/$artifact")"
  fi
done
if [ -n "$keep" ]; then
  rm -rf "$keep"
  mkdir -p "$keep"
  cp "$first"/build-release/dist/* "$keep/"
fi
if [ "$differing" -gt 0 ]; then
  echo "reproducible: $differing of ${#artifacts[@]} artifacts differ"
  exit 1
fi
echo "reproducible: all ${#artifacts[@]} artifacts identical"
