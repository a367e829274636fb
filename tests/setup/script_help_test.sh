#!/usr/bin/env bash
# The project's scripts as a user meets them: -h and --help print the usage and do nothing
# else, and words a script does not take are refused with the usage. Each case runs in a
# copy of the tree, with stand-ins for every command a script could run to do its work
# (apt-get, cmake, ninja, ctest, npm, hyperfine, ...): a stand-in that is called is work
# done, and so is any file of the copy that changed.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0

tree="$tmp/tree"
mkdir -p "$tree"
(cd "$root" && git ls-files -z | xargs -0 cp --parents -t "$tree")
# The stand-ins log their name and arguments; dpkg answers "installed", ninja as told.
fakes="$tmp/bin"
mkdir -p "$fakes"
for command in apt-get cmake ninja ctest npm node hyperfine dpkg dpkg-query valgrind wine64 \
  setarch git lintian; do
  cat >"$fakes/$command" <<EOF
#!/bin/sh
echo "$command \$*" >>"$tmp/calls"
[ "$command" = ninja ] && [ -n "\${FAKE_NINJA_FAILS:-}" ] && { echo "ninja: build stopped"; exit 1; }
exit 0
EOF
  chmod +x "$fakes/$command"
done

# run SCRIPT [ARGS...]: runs it in the copy; sets status, out, err, calls, changed.
run() {
  local started=$SECONDS
  rm -f "$tmp/calls"
  touch "$tmp/stamp"
  sleep 0.01
  (cd "$tree" && PATH="$fakes:$PATH" bash "$@" >"$tmp/out" 2>"$tmp/err" </dev/null)
  status=$?
  out=$(cat "$tmp/out")
  err=$(cat "$tmp/err")
  calls=$(cat "$tmp/calls" 2>/dev/null)
  changed=$(cd "$tree" && find . -newer "$tmp/stamp" -not -type d)
  [ $((SECONDS - started)) -lt 5 ] || echo "slow: $* $((SECONDS - started)) s"
}

fail() {
  failures=$((failures + 1))
  printf 'FAIL %s: %s\n  status %s\n  out: %s\n  err: %s\n  calls: %s\n  changed: %s\n' \
    "$1" "$2" "$status" "${out:0:300}" "${err:0:300}" "$calls" "$changed"
}

# Every script a user may start, with -h and with --help.
scripts=(test scripts/setup.sh scripts/setup-windows.sh scripts/package.sh
  scripts/wine-fixed-layout.sh scripts/wine-session.sh scripts/apt-source-entry.sh
  scripts/user-documents.sh tools/outputs-pictures.sh tests/docs/check_documents.sh
  tools/reproducible.sh tools/startup_order.sh tools/under-load.sh
  bench/busy_run.sh bench/profiles.sh bench/run_report.sh bench/startup.sh
  bench/windows.sh bench/windows-stress.sh
  tests/package/check.sh tests/e2e/run-windows.sh tests/fuzz/run.sh)
for script in "${scripts[@]}"; do
  for word in -h --help; do
    run "$script" "$word"
    if [ "$status" != 0 ] || [[ $out != *Usage:* ]] || [ -n "$err" ] || [ -n "$calls" ] ||
      [ -n "$changed" ]; then
      fail "$script $word" "want the usage on standard output, status 0, nothing run or changed"
    fi
  done
done

# Refusals: SCRIPT ARGS | what standard error must hold. Status 2, the usage too, no work.
refusals=(
  "scripts/setup.sh --verbose|unknown mode: --verbose"
  "scripts/setup.sh run test|one mode at most"
  "scripts/setup-windows.sh fast|unknown word: fast"
  "scripts/package.sh now|no arguments are taken"
  "scripts/user-documents.sh|missing DIR"
  "tools/outputs-pictures.sh build|no arguments are taken"
  "tests/docs/check_documents.sh --package|--package takes one DIR"
  "tools/reproducible.sh -x|unknown option: -x"
  "tools/reproducible.sh --replace a b|one KEEP_DIR at most"
  "tools/reproducible.sh tools|tools exists and is not empty; give --replace"
  "tools/under-load.sh 2|missing COMMAND"
  "tools/startup_order.sh nowhere|not a configured build directory (no build.ninja): nowhere"
  "bench/startup.sh nowhere|not a configured build directory"
  "bench/windows.sh 10 x|PROFILE_ROUNDS must be a whole number, not: x"
  "bench/windows-stress.sh 1 2 3|too many words"
  "tests/package/check.sh|missing DIST_DIR"
  "tests/package/check.sh nowhere|not a directory: nowhere"
  "tests/fuzz/run.sh 1m|SECONDS must be a whole number, not: 1m"
  "scripts/wine-fixed-layout.sh|missing PROGRAM"
  "scripts/wine-session.sh build-windows|source this file"
  "scripts/apt-source-entry.sh bookworm|source this file"
)
for refusal in "${refusals[@]}"; do
  read -ra words <<<"${refusal%%|*}"
  want=${refusal#*|}
  run "${words[@]}"
  if [ "$status" != 2 ] || [[ $err != *"$want"* ]] || [[ $err$out != *Usage:* ]] ||
    [ -n "$calls" ] || [ -n "$changed" ]; then
    fail "${refusal%%|*}" "want status 2 and \"$want\" with the usage, nothing run or changed"
  fi
done

# A failed build is told apart from every status of the executable's own (0, 1, 2).
mkdir -p "$tree/build"
touch "$tree/build/build.ninja"
FAKE_NINJA_FAILS=1 run run -test.v
rm -rf "$tree/build"
if [ "$status" != 125 ] || [[ $err != *"ninja: build stopped"* ]] ||
  [[ $err != *"the build failed; the executable was not run"* ]]; then
  fail "./run with a failing build" "want status 125, the build's output and the reason"
fi

# Installing as another user than root says so instead of running apt-get.
cat >"$fakes/id" <<'EOF'
#!/bin/sh
echo 1000
EOF
chmod +x "$fakes/id"
printf '#!/bin/sh\nexit 1\n' >"$fakes/dpkg"
run scripts/setup.sh run
if [ "$status" != 1 ] || [[ $err != *"needs root; run this as root"* ]] ||
  [[ $calls == *apt-get* ]]; then
  fail "scripts/setup.sh as another user" "want status 1 and the reason, apt-get not run"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures of the scripts' answers are wrong"
  exit 1
fi
echo "every script answers -h and --help with its usage and refuses words it does not take"
