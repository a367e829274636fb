#!/usr/bin/env bash
# The Windows build under wine: start-up of tests.exe against a minimal static mingw-w64
# program that writes one line to each stream (runs interleaved, one warm wine server), and
# the CPU profiler's samples per CPU-second on a busy loop, read with the tests' reader;
# then a pattern-heavy run (600 -test.cpu entries, a -test.run of 2,000 alternating elements)
# plainly and with a CPU profile: each thread's CPU time, and what the profile shows of the
# allocation path and the system's DLLs.
# Usage: bench/windows.sh [RUNS] [PROFILE_ROUNDS] [HEAVY_ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
win="$root/build-windows"
runs="${1:-300}"
rounds="${2:-5}"
heavy_rounds="${3:-1}"
BUILD_DIR="$win" "$root/scripts/setup-windows.sh"
ninja -C "$win" tests cpu_busy ref_lines >/dev/null
if [ ! -d "$root/tests/e2e/node_modules" ]; then
  (cd "$root/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error)
fi

. "$root/scripts/wine-session.sh" "$win"

python3 - "$wine" "$win/tests.exe" "$win/bench/ref_lines.exe" "$runs" <<'PY'
import statistics, subprocess, sys, time
wine, tests, ref, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
times = {tests: [], ref: []}
for program in (tests, ref) * 5:  # warm-up
    subprocess.run([wine, program], capture_output=True)
for i in range(runs):
    # Alternate which goes first, so that neither always follows the other.
    for program in ((tests, ref) if i % 2 == 0 else (ref, tests)):
        start = time.perf_counter()
        done = subprocess.run([wine, program], capture_output=True)
        times[program].append(time.perf_counter() - start)
        if done.returncode != 0:
            sys.exit(f"{program} exited with {done.returncode}: {done.stderr[:2000]!r}")
t, r = statistics.median(times[tests]), statistics.median(times[ref])
print(f"start-up under wine, median of {runs} interleaved runs each: "
      f"tests.exe {t * 1e3:.1f} ms, ref_lines.exe {r * 1e3:.1f} ms, ratio {t / r:.3f}")
PY

profile="$win/bench/cpu_busy.prof"
rates=()
for ((i = 1; i <= rounds; i++)); do
  spun=$("$wine" "$win/bench/cpu_busy.exe" "$profile" 2 | sed -n 's/^cpu_busy: spun \([0-9.]*\) CPU-seconds.*/\1/p')
  # The reader's rate divides by the profile's wall duration, which wine and a shared
  # machine stretch; the count of samples in the busy loop is divided by its CPU time here.
  samples=$(node "$root/tests/e2e/check_pprof.mjs" "$profile" cpu --busy BusyLoop 2>/dev/null |
    sed -n 's/^check_pprof: \([0-9]*\) of [0-9]* samples in BusyLoop.*/\1/p' || true)
  rate=$(awk -v s="$samples" -v c="$spun" 'BEGIN { printf "%.1f", s / c }')
  echo "cpu profile round $i: $samples samples in busy::BusyLoop over $spun CPU-seconds: $rate per CPU-second"
  rates+=("$rate")
done
printf '%s\n' "${rates[@]}" | sort -n |
  awk '{ r[NR] = $1 } END { printf "median samples per CPU-second: %.1f (target 100 +/- 5)\n", r[int((NR + 1) / 2)] }'

# The pattern-heavy run. Each Linux thread's CPU time is read from /proc while the run goes
# on (every 20 ms; wine's threads are the process's own), so that the sampling thread's
# share shows apart from the profiled thread's.
cpus="-test.cpu=1$(printf ',1%.0s' $(seq 599))"
patterns="-test.run=a$(printf '|b|a%.0s' $(seq 999))|b"
heavy="$win/bench/heavy"
mkdir -p "$heavy"
for ((i = 1; i <= heavy_rounds; i++)); do
  for profile in "" "-test.cpuprofile=cpu.prof"; do
    python3 - "$wine" "$win/tests.exe" "$heavy" "$cpus" "$patterns" $profile <<'PY'
import os, subprocess, sys, time
wine, exe, cwd, *args = sys.argv[1:]
run = subprocess.Popen([wine, exe] + args, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
tick = os.sysconf('SC_CLK_TCK')
cpu = {}
while run.poll() is None:
    try:
        for tid in os.listdir(f'/proc/{run.pid}/task'):
            try:
                with open(f'/proc/{run.pid}/task/{tid}/stat') as f:
                    fields = f.read().rsplit(')', 1)[1].split()
                cpu[tid] = (int(fields[11]) + int(fields[12])) / tick
            except OSError:
                pass
    except OSError:
        pass
    time.sleep(0.02)
threads = sorted((t for t in cpu.values() if t >= 0.05), reverse=True)
print(f"heavy run {'with ' + args[2] if len(args) > 2 else 'plain'}: {sum(cpu.values()):.2f} "
      f"CPU-seconds, threads above 0.05 s: {', '.join(f'{t:.2f}' for t in threads)}")
PY
  done
  # The reader's --no-call and --named print the figures; their verdicts are for the tests.
  node "$root/tests/e2e/check_pprof.mjs" "$heavy/cpu.prof" cpu \
    --no-call 'operator new>__emutls_get_address' --named ntdll.dll,msvcrt.dll 2>/dev/null |
    grep -E 'called by|\.dll:' || true
done
