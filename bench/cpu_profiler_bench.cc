// The CPU profiler on a busy loop: samples per CPU-second (target 100 +/- 5) and the CPU
// time that profiling adds to the same loop (target at most 1%).
//
//   cpu_profiler_bench [SECONDS_PER_RUN] [ROUNDS]
//
// Each round runs the loop once plainly and once under a profile, alternating so that
// drifting clock speeds hit both alike; the figures are medians over the rounds, and the
// overhead also from the fastest run of each kind. CPU time
// is the whole process's, so the signal handler and the writer thread count as overhead.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/profiles.h"
#include "support/pprof_dump.h"

namespace {

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

__attribute__((noinline)) uint64_t Spin(uint64_t steps) {
  uint64_t x = 1;
  for (uint64_t i = 0; i < steps; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    asm volatile("" : "+r"(x));
  }
  return x;
}

// The sum of every sample's first value (samples/count).
int64_t CountSamples(const std::string& gzipped) {
  int64_t total = 0;
  for (const auto& sample : pprof_test::Decode(gzipped).samples) {
    if (!sample.values.empty()) total += sample.values[0];
  }
  return total;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  if (seconds <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: cpu_profiler_bench [SECONDS_PER_RUN] [ROUNDS]\n");
    return 2;
  }

  // Calibrate the loop to the requested CPU time.
  uint64_t steps = 10'000'000;
  double start = ProcessCpuSeconds();
  uint64_t sink = Spin(steps);
  double per_step = (ProcessCpuSeconds() - start) / static_cast<double>(steps);
  steps = static_cast<uint64_t>(seconds / per_step);

  std::vector<double> plain_times, profiled_times, rates, overheads;
  std::printf("round  plain_s  profiled_s  samples  samples_per_cpu_s  overhead_%%\n");
  for (int round = 0; round < rounds; ++round) {
    start = ProcessCpuSeconds();
    sink += Spin(steps);
    double plain = ProcessCpuSeconds() - start;

    pprof_test::StringWriter out;
    start = ProcessCpuSeconds();
    base::Error error = platform::BeginCpuProfile(out);
    if (!error.ok()) {
      std::fprintf(stderr, "cpu_profiler_bench: %s\n", error.text().c_str());
      return 1;
    }
    sink += Spin(steps);
    platform::EndCpuProfile();
    double profiled = ProcessCpuSeconds() - start;

    int64_t samples = CountSamples(out.data());
    double rate = static_cast<double>(samples) / profiled;
    double overhead = (profiled - plain) / plain * 100;
    plain_times.push_back(plain);
    profiled_times.push_back(profiled);
    rates.push_back(rate);
    overheads.push_back(overhead);
    std::printf("%5d  %7.3f  %10.3f  %7lld  %17.1f  %10.2f\n", round, plain, profiled,
                static_cast<long long>(samples), rate, overhead);
  }
  double plain = Median(plain_times);
  double profiled = Median(profiled_times);
  std::printf("median samples per CPU-second: %.1f (target 100 +/- 5)\n", Median(rates));
  std::printf("median overhead: %.2f%% (plain %.3f s, profiled %.3f s; target <= 1%%)\n",
              (profiled - plain) / plain * 100, plain, profiled);
  std::printf("median of per-round overheads: %.2f%%\n", Median(overheads));
  // The fastest run of each kind is the one least disturbed by the rest of the machine.
  double fastest_plain = *std::min_element(plain_times.begin(), plain_times.end());
  double fastest_profiled = *std::min_element(profiled_times.begin(), profiled_times.end());
  std::printf("fastest-run overhead: %.2f%% (plain %.3f s, profiled %.3f s)\n",
              (fastest_profiled - fastest_plain) / fastest_plain * 100, fastest_plain,
              fastest_profiled);
  return sink == 42 ? 3 : 0;  // keeps the loop's result alive
}
