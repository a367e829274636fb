// Profiles itself spinning for about one CPU-second in BusyLoop, so that a profile reader
// can check how many samples land there: cpu_busy OUT_FILE [CPU_SECONDS]

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/profiles.h"

namespace {

int64_t ThreadCpuNanos() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Spins until the calling thread has used `nanos` of CPU time. The clock is read once per
// few million steps, so nearly every sample falls inside this function itself.
__attribute__((noinline)) uint64_t BusyLoop(int64_t nanos) {
  int64_t until = ThreadCpuNanos() + nanos;
  uint64_t x = 1;
  do {
    for (int i = 0; i < 4'000'000; ++i) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      asm volatile("" : "+r"(x));
    }
  } while (ThreadCpuNanos() < until);
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: cpu_busy OUT_FILE [CPU_SECONDS]\n");
    return 2;
  }
  double seconds = argc == 3 ? std::atof(argv[2]) : 1.0;
  platform::CreateResult created = platform::CreateFile(argv[1]);
  if (!created.error.ok()) {
    std::fprintf(stderr, "cpu_busy: %s\n", created.error.text().c_str());
    return 1;
  }
  platform::Error started = platform::StartCpuProfile(*created.file);
  if (!started.ok()) {
    std::fprintf(stderr, "cpu_busy: %s\n", started.text().c_str());
    return 1;
  }
  uint64_t result = BusyLoop(static_cast<int64_t>(seconds * 1e9));
  platform::StopCpuProfile();
  platform::Error closed = created.file->Close();
  if (!closed.ok()) {
    std::fprintf(stderr, "cpu_busy: %s\n", closed.text().c_str());
    return 1;
  }
  std::printf("cpu_busy: spun %.2f CPU-seconds (%llx)\n", seconds,
              static_cast<unsigned long long>(result));
  return 0;
}
