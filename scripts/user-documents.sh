#!/usr/bin/env bash
# Lays out the documents that the packages carry, as their users read them, in DIR:
#   DIR/README.md                 docs/package-readme.md
#   DIR/command-line.md, DIR/outputs.md, DIR/run-report.md, DIR/images/   from docs/
#   DIR/man/tests.1, DIR/man/run-report.1                                  from docs/man/
# The documents lie side by side as in docs/, so that their links to each other hold in
# the tree and in the packages alike. The .deb puts the manual pages in
# /usr/share/man/man1 and the rest in its doc directory; the tar and zip carry this tree as
# it is, beside the programs. A link in these documents resolves in the
# package only to another file of this list: tests/docs/check_documents.sh checks that here.
# With VERSION, the packages' names in the README (tarnwick-tests-VERSION-...,
# tarnwick-tests_VERSION_...) carry it.
# Usage: scripts/user-documents.sh DIR [VERSION]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
[ $# -gt 0 ] || cli_refuse "missing DIR, where the documents are laid out"
cli_at_most 2 "$@"
dir=$1
version=${2:-VERSION}
mkdir -p "$dir/images" "$dir/man"
sed -E "s/tarnwick-tests([-_])VERSION([-_])/tarnwick-tests\\1$version\\2/g" \
  "$root/docs/package-readme.md" >"$dir/README.md"
cp "$root/docs/command-line.md" "$root/docs/outputs.md" "$root/docs/run-report.md" "$dir/"
cp "$root"/docs/images/*.png "$dir/images/"
cp "$root/docs/man/tests.1" "$root/docs/man/run-report.1" "$dir/man/"
