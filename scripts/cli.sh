# Sourced by the project's scripts: their help, their refusal of words they do not take, the
# installing of Debian packages, and commands whose output shows only when they fail.
#
# A script's usage is its own leading comment (the lines after "#!" up to the first line that
# is not a comment), so that what a script says it does and what -h prints cannot differ.

# Prints the usage of the script being run.
cli_usage() {
  awk 'NR == 1 && /^#!/ { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

# cli_help "$@": with -h or --help as the first word, prints the usage and ends the script
# with status 0, before it has done anything.
cli_help() {
  case "${1:-}" in
    -h | --help)
      cli_usage
      exit 0
      ;;
  esac
}

# cli_refuse MESSAGE: a usage error. Prints "SCRIPT: MESSAGE" and the usage on standard
# error, and ends the script with status 2.
cli_refuse() {
  echo "$(basename "$0"): $1" >&2
  cli_usage >&2
  exit 2
}

# cli_quietly COMMAND [ARGS...]: runs the command with its output held back; when it fails,
# prints the command and its output on standard error and ends the script with its status.
cli_quietly() {
  local log status
  log=$(mktemp)
  if "$@" >"$log" 2>&1; then
    rm -f "$log"
    return 0
  else
    status=$?
  fi
  echo "$(basename "$0"): this command failed (status $status): $*" >&2
  cat "$log" >&2
  rm -f "$log"
  exit "$status"
}

# cli_install_debian_packages [APT_OPTION...] -- PACKAGE...: installs those of the packages
# that are missing. The machine must be Debian, and installing needs root: when either is
# not so, says which packages are missing and why they cannot be installed here, and ends
# the script with status 1.
cli_install_debian_packages() {
  local options=() missing=() p
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local name
  name=$(basename "$0" .sh)
  if [ ! -f /etc/debian_version ] || ! command -v apt-get >/dev/null 2>&1; then
    echo "$name: this machine is not Debian (no /etc/debian_version or apt-get); the build" \
      "is made for Debian 12 and needs these packages: ${missing[*]}" >&2
    exit 1
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "$name: installing ${missing[*]} needs root; run this as root (or sudo), or have" \
      "root install them with apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "$name: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
}

# cli_at_most N "$@": refuses more than N words.
cli_at_most() {
  local most=$1
  shift
  [ $# -le "$most" ] || cli_refuse "too many words: $*"
}

# cli_whole_number NAME VALUE: refuses a VALUE that is not a whole number, naming it NAME.
cli_whole_number() {
  [[ $2 =~ ^[0-9]+$ ]] || cli_refuse "$1 must be a whole number, not: $2"
}

# cli_build_dir DIR: refuses a DIR that is not a configured build directory.
cli_build_dir() {
  [ -f "$1/build.ninja" ] || cli_refuse "not a configured build directory (no build.ninja): $1"
}
