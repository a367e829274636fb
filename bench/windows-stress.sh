#!/usr/bin/env bash
# Starts tests.exe many times under the Windows suite's wine session (scripts/wine-session.sh)
# and sorts every outcome, so that a rare failure shows as a count and is told apart: wine
# that could not start the program, wine's server connection failing, a crash of the
# program, or a wrong outcome of the program's own. The starts cycle through four runs:
#   no arguments                  the warning, PASS, status 0
#   usage error                   -test.timeout=1d: the message and the usage listing, 2
#   alarm racing the end          -test.timeout= from 1 us to 5 ms (log-spread): either
#                                 the run's outcome, or the alarm's whole fatal report and 2
#   failing closing step          -test.timeout=100ms -test.memprofile=nodir/m.prof and
#                                 300 to 3,000 -test.cpu entries each checking
#                                 -test.run=a{1000}/b{1000}: the failure's line and 2, after
#                                 the warning and PASS when the run ends before the alarm
# Wine's lines (its error channel is on in the session) are set apart from the program's
# standard error before it is compared, as the end-to-end runner does; the first runs of
# each kind of failure (and of right runs with lines of wine's) are written out whole, wine's
# lines with them.
# Usage: bench/windows-stress.sh [STARTS] [PARALLEL]    (defaults 5000 and 2)
# TARN_WINE_LAYOUT=random and TARN_WINE_SERVER=per-run change the session, for comparison
# (scripts/wine-session.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
cli_at_most 2 "$@"
win="$root/build-windows"
starts="${1:-5000}"
parallel="${2:-2}"
cli_whole_number STARTS "$starts"
cli_whole_number PARALLEL "$parallel"
BUILD_DIR="$win" "$root/scripts/setup-windows.sh"
ninja -C "$win" tests >/dev/null

. "$root/scripts/wine-session.sh" "$win"
export LC_ALL=C.UTF-8 TEST_MAXPROCS=8
program_name=$("$wine" winepath -w "$win/tests.exe" | tr -d '\r')
scratch="$WINEPREFIX/drive_c/stress"
rm -rf "$scratch"
mkdir -p "$scratch/samples"
echo "windows-stress: $starts starts, $parallel at once, wine layout" \
  "${TARN_WINE_LAYOUT:-fixed}, server ${TARN_WINE_SERVER:-kept up}, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$wine" "$win/tests.exe" "$scratch" "$program_name" \
  "$root/tests/flags/usage.golden" "$starts" "$parallel" <<'PY'
import collections, concurrent.futures, math, os, re, subprocess, sys, time

wine, exe, scratch, program_name, golden, starts, parallel = sys.argv[1:]
starts, parallel = int(starts), int(parallel)

WARNING = "testing: warning: no tests to run\n"
with open(golden) as f:
    listing = f.read()
usage = "Usage of " + program_name + ":\n" + listing[listing.index("\n") + 1:]
FAILURE = "testing: open nodir/m.prof: Path not found.\n"
# Low bytes of the codes of unhandled exceptions, as wine's Unix parent sees the status.
CRASHES = {3: "0x80000003", 5: "0xC0000005", 6: "0xC0000006", 9: "0xC0000409",
           0x1D: "0xC000001D", 0x74: "0xC0000374", 0x94: "0xC0000094", 0x96: "0xC0000096",
           0xFD: "0xC00000FD"}
WINE_DEBUG = re.compile(r"(?:[0-9a-f]{4}:){1,2}(?:err|fixme|warn|trace):[^\n]*\n?")
WINE_MESSAGE = re.compile(
    r"^(?:wine: |wine client error:|Read the Wine Developers Guide)[^\n]*\n?", re.M)


def split_wine(err):
    """The program's standard error without wine's lines, and wine's lines."""
    wine_lines = []
    def take(m):
        wine_lines.append(m.group(0))
        return ""
    program = WINE_MESSAGE.sub(take, WINE_DEBUG.sub(take, err))
    return program, "".join(wine_lines)


def whole_report(err):
    """Whether err is one fatal report of an expired timeout, whole."""
    if not err.startswith("panic: test timed out after ") or err.find("panic: ", 1) >= 0:
        return False
    first, _, rest = err.partition("\n")
    if not rest.startswith("\nthread ") or " [failing]:\n" not in rest or not err.endswith("\n"):
        return False
    return all(line == "" or line.startswith("\t") or
               (line.startswith("thread ") and line.endswith(":"))
               for line in rest[1:-1].split("\n"))


def busy_closing(n):
    return ["-test.timeout=100ms", "-test.memprofile=nodir/m.prof",
            "-test.cpu=" + ",".join(["1"] * n), "-test.run=a{1000}/b{1000}"]


# Each kind of run: its arguments for the k-th start of that kind among `count`, and the
# verdict on (status, out, err): None when wrong, else which outcome it is.
def plain_run(k, count):
    return []

def check_plain(status, out, err):
    return "PASS" if (status, out, err) == (0, "PASS\n", WARNING) else None

def usage_run(k, count):
    return ["-test.timeout=1d"]

def check_usage(status, out, err):
    want = 'invalid value "1d" for flag -test.timeout: parse error\n' + usage
    return "usage" if (status, out, err) == (2, "", want) else None

def race_run(k, count):
    us = round(10 ** (3.7 * k / max(1, count - 1)))  # 1 us to 5 ms
    return [f"-test.timeout={us}us"]

def check_race(status, out, err):
    if (status, out, err) == (0, "PASS\n", WARNING):
        return "run ended first"
    if status == 2 and out == "" and whole_report(err):
        return "alarm fired first"
    return None

def closing_run(k, count):
    return busy_closing(300 + 2700 * k // max(1, count - 1))

def check_closing(status, out, err):
    if (status, out, err) == (2, "", FAILURE):
        return "alarm closed"
    if (status, out, err) == (2, "PASS\n", WARNING + FAILURE):
        return "run closed"
    return None

KINDS = [("no arguments", plain_run, check_plain, {0}),
         ("usage error", usage_run, check_usage, {2}),
         ("alarm racing the end", race_run, check_race, {0, 2}),
         ("failing closing step", closing_run, check_closing, {2})]

plan = []
for i in range(starts):
    kind = KINDS[i % len(KINDS)]
    count = (starts - i % len(KINDS) + len(KINDS) - 1) // len(KINDS)
    plan.append((kind, kind[1](i // len(KINDS), count)))


def run(item):
    (name, _, check, statuses), args = item
    start = time.monotonic()
    try:
        done = subprocess.run([wine, exe] + args, cwd=scratch, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)
        status, out, raw = done.returncode, done.stdout, done.stderr
        timed_out = False
    except subprocess.TimeoutExpired as e:
        status, out, raw, timed_out = None, e.stdout or b"", e.stderr or b"", True
    seconds = time.monotonic() - start
    out = out.decode("utf-8", "replace")
    raw = raw.decode("utf-8", "replace")
    err, wine_lines = split_wine(raw)
    verdict = None
    if timed_out:
        cls = "timeout (120 s)"
    elif "wine client error:" in wine_lines:
        cls = "wine client error"
    elif status in CRASHES or re.search(r"^wine: Unhandled ", wine_lines, re.M):
        cls = "crash"
    elif out == "" and err == "":
        cls = "wine failed to start (no output)"
    elif status not in statuses:
        cls = "other status"
    else:
        verdict = check(status, out, err)
        cls = "right" if verdict else "wrong output"
    return name, args, cls, verdict, status, out, err, wine_lines, seconds


counts = collections.Counter()
verdicts = collections.Counter()
statuses_seen = collections.Counter()
samples = collections.defaultdict(list)
wine_noise = 0
began = time.monotonic()
with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
    for name, args, cls, verdict, status, out, err, wine_lines, seconds in pool.map(run, plan):
        counts[cls] += 1
        if verdict:
            verdicts[(name, verdict)] += 1
        if cls != "right" or wine_lines:
            if cls != "right":
                statuses_seen[(cls, status)] += 1
            else:
                wine_noise += 1
                cls = "right, with lines of wine's"
            if len(samples[cls]) < 5:
                stem = re.sub(r"[^a-z]+", "-", cls.split(" (")[0]).strip("-")
                path = os.path.join(scratch, "samples", f"{stem}-{len(samples[cls])}.txt")
                shown = [a if len(a) < 80 else a[:60] + f"...({len(a)} bytes)" for a in args]
                with open(path, "w") as f:
                    f.write(f"run: {name}: {' '.join(shown)}\nstatus: {status}\n"
                            f"seconds: {seconds:.3f}\n--- standard output\n{out}"
                            f"--- standard error (the program's)\n{err[:3000]}"
                            f"--- wine's lines\n{wine_lines}")
                samples[cls].append(path)
elapsed = time.monotonic() - began

print(f"{starts} starts in {elapsed:.0f} s:")
order = ["right", "wrong output", "other status", "crash", "wine client error",
         "wine failed to start (no output)", "timeout (120 s)"]
for cls in order + sorted(set(counts) - set(order)):
    print(f"  {cls:34} {counts[cls]}")
for (name, verdict), n in sorted(verdicts.items()):
    print(f"    {name}: {verdict}: {n}")
if wine_noise:
    print(f"  right runs with lines of wine's: {wine_noise}")
for (cls, status), n in sorted(statuses_seen.items(), key=str):
    print(f"  {cls}, status {status}: {n}")
for cls, paths in samples.items():
    print(f"  {cls}: first runs written to {', '.join(paths)}")
sys.exit(0 if counts["right"] == starts else 1)
PY
