#!/usr/bin/env bash
# The Windows build under wine: start-up of tests.exe against a minimal static mingw-w64
# program that writes one line to each stream (runs interleaved, one warm wine server), and
# the CPU profiler's samples per CPU-second on a busy loop, read with the tests' reader;
# then a pattern-heavy run (600 -test.cpu entries, a -test.run of 2,000 alternating elements)
# plainly and with a CPU profile: each thread's CPU time against the sampling floor's, and
# what the profile shows of the allocation path and the system's DLLs.
# Usage: bench/windows.sh [RUNS] [PROFILE_ROUNDS] [HEAVY_ROUNDS] (0 leaves a part out)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/cli.sh"
cli_help "$@"
cli_at_most 3 "$@"
win="$root/build-windows"
runs="${1:-300}"
rounds="${2:-5}"
heavy_rounds="${3:-1}"
cli_whole_number RUNS "$runs"
cli_whole_number PROFILE_ROUNDS "$rounds"
cli_whole_number HEAVY_ROUNDS "$heavy_rounds"
# TARN_BENCH_TESTS_EXE runs another build's tests.exe (an earlier one, for a before and
# after); TARN_HEAVY_PROFILE sets the profiled heavy run's outputs.
heavy_profile="${TARN_HEAVY_PROFILE:--test.cpuprofile=cpu.prof}"
BUILD_DIR="$win" "$root/scripts/setup-windows.sh"
ninja -C "$win" tests cpu_busy ref_lines sampling_floor >/dev/null
tests_exe="${TARN_BENCH_TESTS_EXE:-$win/tests.exe}"
if [ ! -d "$root/tests/e2e/node_modules" ]; then
  (cd "$root/tests/e2e" && npm ci --no-audit --no-fund --loglevel=error)
fi

. "$root/scripts/wine-session.sh" "$win"

[ "$runs" -gt 0 ] && python3 - "$wine" "$tests_exe" "$win/bench/ref_lines.exe" "$runs" <<'PY'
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
[ "$rounds" -gt 0 ] && printf '%s\n' "${rates[@]}" | sort -n |
  awk '{ r[NR] = $1 } END { printf "median samples per CPU-second: %.1f (target 100 +/- 5)\n", r[int((NR + 1) / 2)] }'

# The pattern-heavy run and the sampling floor (bench/windows/sampling_floor.cc). Each Linux
# thread's CPU time is read from /proc while a program runs (every 20 ms; wine's threads are
# the process's own), so that the sampling threads' share shows apart from the sampled
# thread's: the run's own thread is the one that took the most, the floor's busy thread
# likewise, and the floor's sampler is its second.
cpus="-test.cpu=1$(printf ',1%.0s' $(seq 599))"
patterns="-test.run=a$(printf '|b|a%.0s' $(seq 999))|b"
heavy="$win/bench/heavy"
mkdir -p "$heavy"
for ((i = 1; i <= heavy_rounds; i++)); do
  python3 - "$wine" "$tests_exe" "$win/bench/sampling_floor.exe" "$heavy" "$cpus" "$patterns" \
    "$heavy_profile" <<'PY'
import os, subprocess, sys, time
wine, exe, floor, cwd, cpus, patterns, profile = sys.argv[1:]
tick = os.sysconf('SC_CLK_TCK')

def threads_cpu(command):
    run = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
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
    return sorted(cpu.values(), reverse=True), run.stdout.read().decode(errors='replace')

def shown(threads):
    return ', '.join(f'{t:.2f}' for t in threads if t >= 0.05)

plain, _ = threads_cpu([wine, exe, cpus, patterns])
print(f"heavy run plain: {sum(plain):.2f} CPU-seconds, threads above 0.05 s: {shown(plain)}")
profiled, _ = threads_cpu([wine, exe, cpus, patterns] + profile.split())
own, beside = profiled[0], sum(profiled[1:])
print(f"heavy run with {profile}: {sum(profiled):.2f} CPU-seconds, threads above 0.05 s: "
      f"{shown(profiled)}; the run's own thread {own:.2f} s, the others {beside:.2f} s")
floor, out = threads_cpu([wine, floor, f'{own:.2f}'])
print(f"sampling floor over {own:.2f} CPU-seconds: busy thread {floor[0]:.2f} s, sampling thread "
      f"{floor[1]:.2f} s, rest {sum(floor[2:]):.2f} s; {out.strip()}")
with open(os.path.join(cwd, 'own_cpu'), 'w') as f:
    f.write(f'{own:.3f}\n')
print(f"threads beside the heavy run's own against the floor's sampling thread: "
      f"{beside:.2f} / {floor[1]:.2f} s = {beside / max(floor[1], 0.01):.1f} (target at most 2)")
PY
  # The reader's --no-call and --named print the figures; their verdicts are for the tests.
  if [[ "$heavy_profile" == *-test.cpuprofile=cpu.prof* ]]; then
    # The run's own thread is the one whose samples hold main.
    own=$(cat "$heavy/own_cpu")
    node "$root/tests/e2e/check_pprof.mjs" "$heavy/cpu.prof" cpu --busy main 2>/dev/null |
      sed -n 's/^check_pprof: \([0-9]*\) of \([0-9]*\) samples in main.*/\1 \2/p' |
      awk -v c="$own" '{ printf "heavy run: %d of %d samples hold main, over %.2f CPU-seconds of its thread: %.1f per CPU-second\n", $1, $2, c, $1 / c }' || true
    node "$root/tests/e2e/check_pprof.mjs" "$heavy/cpu.prof" cpu \
      --no-call 'operator new>__emutls_get_address' --named ntdll.dll,msvcrt.dll 2>/dev/null |
      grep -E 'called by|\.dll:|samples' || true
  fi
done
