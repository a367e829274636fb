#!/usr/bin/env bash
# The rules that keep the documents true, each a line of the table below: the flags of the
# usage listing in the reference and the manual page, run-report's options in its manual
# page, every relative link of the tree's Markdown files, the packaged documents free of
# the development tree's paths and with every link resolving inside the package, the
# manual pages rendering without a warning, and one version in CMakeLists.txt, the
# changelog and the manual pages.
# With --package, only the packaged documents' rules, over DIR: an unpacked package's
# documents (tests/package/check.sh).
# Usage: tests/docs/check_documents.sh TESTS_EXE RUN_REPORT_EXE
#        tests/docs/check_documents.sh --package DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
if [ "${1:-}" = --package ]; then
  [ $# -eq 2 ] || cli_refuse "--package takes one DIR"
else
  [ $# -eq 2 ] || cli_refuse "missing TESTS_EXE and RUN_REPORT_EXE"
fi
tools="$root/tests/docs/node_modules"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
package="$tmp/package"
if [ "${1:-}" = --package ]; then
  package="$(cd "$2" && pwd)"
else
  tests_exe=$1
  report_exe=$2
fi

# Paths that exist only in the development tree; a packaged document naming one sends its
# reader nowhere. ./tests and ./run-report are the packages' own programs.
# A dot after ./run or ./test ends a sentence unless a file name's extension follows.
dev_paths='(^|[^A-Za-z0-9_.-])(\./(run|test)(\.[^A-Za-z]|[^-A-Za-z0-9_s.]|\.?$)|build/|build-windows/|scripts/|tools/|\.\./shared)'

# The flags of `tests -h`, one a line: test.bench ...
listed_flags() { "$tests_exe" -h 2>&1 >/dev/null | sed -n 's/^  -\(test\.[a-z0-9]*\).*/\1/p'; }

rule_flags_in_reference() {
  local flag
  [ -f "$root/docs/command-line.md" ] || { echo "no docs/command-line.md"; return; }
  for flag in $(listed_flags); do
    grep -qxF "### -$flag" "$root/docs/command-line.md" || echo "docs/command-line.md: no \"### -$flag\""
  done
}

rule_flags_in_manual() {
  local flag
  for flag in $(listed_flags); do
    grep -qF "\\fB\\-$flag\\fR" "$root/docs/man/tests.1" || echo "docs/man/tests.1: no -$flag"
  done
}

rule_report_options_in_manual() {
  local option
  for option in $("$report_exe" --help | sed -n 's/^  \(-[a-z], \)\{0,1\}\(--[a-z]*\).*/\2/p'); do
    grep -qF "\\-\\${option#-}" "$root/docs/man/run-report.1" ||
      echo "docs/man/run-report.1: no $option"
  done
}

# check_links DIR FILE...: remark's link checker over FILE... (paths relative to DIR), links
# to files and to headings, offline; what it found, when it found anything.
check_links() {
  local dir=$1 out
  shift
  out=$(cd "$dir" && "$tools/.bin/remark" --no-config --no-color --frail --quiet --no-stdout \
    --use "$tools/remark-validate-links/index.js=repository:false" "$@" 2>&1) || echo "$out"
}

rule_links() {
  local files
  mapfile -t files < <(cd "$root" && find . \( -name node_modules -o -name '.git' -o -path './build*' \) \
    -prune -o -name '*.md' -print | sed 's|^\./||' | LC_ALL=C sort)
  check_links "$root" "${files[@]}"
}

# The packaged documents, laid out as the packages carry them (given with --package).
lay_out_package() {
  [ -n "${tests_exe:-}" ] || return 0
  [ -f "$tmp/laid-out" ] && return 0
  rm -rf "$package"
  "$root/scripts/user-documents.sh" "$package" 2>&1 && : >"$tmp/laid-out"
}

rule_packaged_paths() {
  lay_out_package || return 0
  (cd "$package" && grep -rnE "$dev_paths" -- *.md man) |
    sed 's/^/development path: /' || true
}

rule_packaged_links() {
  lay_out_package || return 0
  check_links "$package" $(cd "$package" && echo *.md)
}

# As lintian reads a manual page: every warning of groff's and man's counts.
rule_manual_pages() {
  local page
  for page in "$root"/docs/man/*.1; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null |
      sed "s|^|$(basename "$page"): |"
  done
}

rule_one_version() {
  local version changelog page
  version=$(sed -n 's/^project([a-z_]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  changelog=$(sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' "$root/CHANGELOG.md" | head -1)
  [ "$changelog" = "$version" ] ||
    echo "CHANGELOG.md: newest version section \"$changelog\", CMakeLists.txt: $version"
  for page in "$root"/docs/man/*.1; do
    grep -q "^\.TH .* \"tarnwick tests $version\"" "$page" ||
      echo "$(basename "$page"): .TH without \"tarnwick tests $version\""
  done
}

rules=(
  "flags_in_reference  every flag of the usage listing has its heading in docs/command-line.md"
  "flags_in_manual     every flag of the usage listing is in the tests manual page"
  "report_options_in_manual  every option of run-report --help is in its manual page"
  "links               every relative link of the tree's Markdown files resolves"
  "packaged_paths      the packaged documents name no path of the development tree"
  "packaged_links      every link of the packaged documents resolves inside the package"
  "manual_pages        the manual pages render without a warning"
  "one_version         CMakeLists.txt, CHANGELOG.md and the manual pages give one version"
)
if [ -n "${tests_exe:-}" ]; then
  chosen=("${rules[@]}")
else
  mapfile -t chosen < <(printf '%s\n' "${rules[@]}" | grep '^packaged_')
fi
failures=0
for rule in "${chosen[@]}"; do
  name=${rule%% *}
  text=$(sed 's/^[a-z_]* *//' <<<"$rule")
  problems=$("rule_$name" 2>&1)
  if [ -z "$problems" ]; then
    echo "  ok    $text"
  else
    failures=$((failures + 1))
    echo "  FAIL  $text"
    sed 's/^/        /' <<<"$problems"
  fi
done
echo "documents: $((${#chosen[@]} - failures)) of ${#chosen[@]} rules hold"
[ "$failures" = 0 ]
