#!/usr/bin/env bash
# The apt sources reader of scripts/setup-windows.sh (scripts/apt-source-entry.sh) on both
# forms of sources file: each case is the files' text, the suite asked for, and the entry
# expected (empty: none, status 1).
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/apt-source-entry.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
cases=0

entry() {  # URI [SIGNED-BY-LINES] [TRUSTED]
  printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\n' "$1"
  if [ -n "${2:-}" ]; then printf 'Signed-By:%s\n' "$2"; fi
  if [ -n "${3:-}" ]; then printf 'Trusted: %s\n' "$3"; fi
}

# check NAME WANT FILE_NAME=TEXT...   (the files are read in the order given)
check() {
  local name=$1 want=$2 files=() named_text dir
  shift 2
  cases=$((cases + 1))
  dir="$tmp/$cases"
  mkdir -p "$dir"
  for named_text in "$@"; do
    printf '%s' "${named_text#*=}" >"$dir/${named_text%%=*}"
    files+=("$dir/${named_text%%=*}")
  done
  local got status
  got=$(source_entry_for bookworm "${files[@]}" "$dir/missing.list")
  status=$?
  if [ -z "$want" ] && [ "$status" = 1 ] && [ -z "$got" ]; then return; fi
  if [ -n "$want" ] && [ "$status" = 0 ] && [ "$got" = "$want" ]; then return; fi
  failures=$((failures + 1))
  printf 'FAIL %s: status %s\n--- got\n%s\n--- want\n%s\n' "$name" "$status" "$got" "$want"
}

# This machine's form: deb822, the first paragraph listing the suite among others.
check "deb822, keyring by path" \
  "$(entry http://deb.debian.org/debian ' /usr/share/keyrings/debian-archive-keyring.gpg')" \
  "debian.sources=Types: deb
# a comment inside the paragraph
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
"
check "deb822, a proxy's address, several URIs, field names in any case, no keyring" \
  "$(entry http://apt-cache.internal:3142/debian)" \
  "proxy.sources=types: deb deb-src
uris: http://apt-cache.internal:3142/debian http://deb.debian.org/debian
suites: bookworm
components: main contrib"
check "deb822, a disabled entry, one of another suite, a key written inline" \
  "$(entry http://mirror.example/debian '
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K87ZM18gH3gFZeuV
 -----END PGP PUBLIC KEY BLOCK-----')" \
  "a.sources=Types: deb
URIs: http://old.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: http://other.example/debian
Suites: trixie
Components: main
" \
  "b.sources=Types: deb
URIs: http://mirror.example/debian
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD9K87ZM18gH3gFZeuV
 -----END PGP PUBLIC KEY BLOCK-----
"
check "deb822, source entries alone do not count" "" \
  "src.sources=Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm
Components: main
"

# The one-line form.
check "one-line, options with a keyring" \
  "$(entry http://ftp.example.org/debian ' /etc/apt/keyrings/mirror.gpg')" \
  "sources.list=# deb http://commented.example/debian bookworm main
deb-src http://src.example/debian bookworm main
deb http://security.example/debian-security bookworm-security main
deb [arch=amd64 signed-by=/etc/apt/keyrings/mirror.gpg] http://ftp.example.org/debian bookworm main contrib  # the mirror
deb http://later.example/debian bookworm main
"
check "one-line, no options, a trusted proxy with spaces in the brackets" \
  "$(entry http://apt-proxy.example:3142/debian '' yes)" \
  "proxy.list=deb [ trusted=yes ] http://apt-proxy.example:3142/debian bookworm main
"
check "one-line, plain" "$(entry http://deb.debian.org/debian)" \
  "plain.list=	deb	http://deb.debian.org/debian	bookworm	main
"
check "one-line, a cdrom entry is skipped" "$(entry http://deb.debian.org/debian)" \
  "cd.list=deb cdrom:[Debian GNU/Linux 12]/ bookworm main
deb http://deb.debian.org/debian bookworm main
"
check "one-line, no entry for the suite" "" \
  "other.list=deb http://deb.debian.org/debian trixie main
deb http://deb.debian.org/debian bookworm-updates main
"
# Both forms on one machine: the files in order, the first that has an entry wins.
check "both forms, the one-line file first" "$(entry http://first.example/debian)" \
  "sources.list=deb http://first.example/debian bookworm main
" \
  "debian.sources=Types: deb
URIs: http://second.example/debian
Suites: bookworm
Components: main
"
check "both forms, nothing in the first" "$(entry http://second.example/debian)" \
  "sources.list=
" \
  "debian.sources=Types: deb
URIs: http://second.example/debian
Suites: bookworm
Components: main
"

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" = 0 ]
