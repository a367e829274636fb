# Sourced by scripts/setup-windows.sh and its test: reads the machine's apt sources, so that
# a source package is fetched from the mirror (or proxy) the machine is configured for.
# Usage: . scripts/apt-source-entry.sh, then source_entry_for SUITE FILE...
#
# source_entry_for SUITE FILE...
#   Prints, in the deb822 form, a deb-src entry for component main of SUITE at the address of
#   the first enabled binary entry (Types deb) of the files that lists SUITE, with that
#   entry's keyring (Signed-By, a path or a key written inline) and Trusted setting. Files
#   ending in .sources are read in the deb822 form, others in the one-line form; a file
#   that is missing is skipped. Status 1, printing nothing, when no entry lists SUITE.
#   For example, of the one-line
#     deb [arch=amd64 signed-by=/k.gpg] http://mirror.example/debian bookworm main
#   `source_entry_for bookworm FILE` prints
#     Types: deb-src
#     URIs: http://mirror.example/debian
#     Suites: bookworm
#     Components: main
#     Signed-By: /k.gpg
source_entry_for() {
  local suite=$1 file
  shift
  for file in "$@"; do
    [ -r "$file" ] || continue
    case "$file" in
      *.sources) _source_entry_deb822 "$suite" <"$file" ;;
      *) _source_entry_one_line "$suite" <"$file" ;;
    esac && return 0
  done
  return 1
}

# One line per entry: deb [OPTION=VALUE ...] URI SUITE COMPONENT...
_source_entry_one_line() {
  awk -v suite="$1" '
    { sub(/#.*/, "") }
    $1 != "deb" { next }
    {
      line = substr($0, index($0, "deb") + 3)
      options = ""
      if (match(line, /^[ \t]*\[[^]]*\]/)) {
        options = substr(line, RSTART, RLENGTH)
        line = substr(line, RSTART + RLENGTH)
        gsub(/[][]/, " ", options)
      }
      n = split(line, word, /[ \t]+/)
      k = 0
      for (i = 1; i <= n; i++) if (word[i] != "") w[++k] = word[i]
      if (k < 2 || w[2] != suite || w[1] ~ /^cdrom:/) next
      keyring = ""; trusted = ""
      m = split(options, option, /[ \t]+/)
      for (i = 1; i <= m; i++) {
        if (option[i] ~ /^signed-by=/) keyring = substr(option[i], 11)
        if (option[i] ~ /^trusted=/) trusted = substr(option[i], 9)
      }
      print "Types: deb-src"
      print "URIs: " w[1]
      print "Suites: " suite
      print "Components: main"
      if (keyring != "") print "Signed-By: " keyring
      if (trusted != "") print "Trusted: " trusted
      found = 1
      exit
    }
    END { exit !found }
  '
}

# Paragraphs of fields, separated by blank lines; a line that starts with a blank continues
# the field before it (a key written inline).
_source_entry_deb822() {
  awk -v suite="$1" '
    function listed(list, item,    n, i, part) {
      n = split(list, part, /[ \t]+/)
      for (i = 1; i <= n; i++) if (part[i] == item) return 1
      return 0
    }
    function first(list,    n, part) {
      n = split(list, part, /[ \t]+/)
      return part[1] != "" ? part[1] : part[2]
    }
    function finish() {
      if (!found && listed(field["types"], "deb") && listed(field["suites"], suite) &&
          tolower(field["enabled"]) != "no" && field["uris"] != "" &&
          first(field["uris"]) !~ /^cdrom:/) {
        print "Types: deb-src"
        print "URIs: " first(field["uris"])
        print "Suites: " suite
        print "Components: main"
        if (field["signed-by"] != "") print "Signed-By:" raw["signed-by"]
        if (field["trusted"] != "") print "Trusted: " first(field["trusted"])
        found = 1
      }
      delete field; delete raw; name = ""
    }
    /^#/ { next }
    /^[ \t]*$/ { finish(); next }
    /^[ \t]/ {
      if (name != "") { field[name] = field[name] " " $0; raw[name] = raw[name] "\n" $0 }
      next
    }
    {
      colon = index($0, ":")
      if (colon == 0) next
      name = tolower(substr($0, 1, colon - 1))
      value = substr($0, colon + 1)
      raw[name] = value
      sub(/^[ \t]+/, "", value); sub(/[ \t]+$/, "", value)
      field[name] = value
    }
    END { finish(); exit !found }
  '
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  # Run rather than sourced: it only defines the function above, so it says how to use it.
  . "$(dirname "$0")/cli.sh"
  cli_help "$@"
  cli_refuse "source this file, then call source_entry_for SUITE FILE..."
fi
