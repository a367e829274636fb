// Profiles itself spinning for about one CPU-second in BusyLoop, so that a profile reader
// can check how many samples land there: cpu_busy OUT_FILE [CPU_SECONDS]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/busy_loop.h"
#include "platform/files.h"
#include "platform/profiles.h"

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
  base::Error started = platform::BeginCpuProfile(*created.value);
  if (!started.ok()) {
    std::fprintf(stderr, "cpu_busy: %s\n", started.text().c_str());
    return 1;
  }
  uint64_t result = busy::BusyLoop(static_cast<int64_t>(seconds * 1e9));
  platform::EndCpuProfile();
  base::Error closed = created.value->Close();
  if (!closed.ok()) {
    std::fprintf(stderr, "cpu_busy: %s\n", closed.text().c_str());
    return 1;
  }
  std::printf("cpu_busy: spun %.2f CPU-seconds (%llx)\n", seconds,
              static_cast<unsigned long long>(result));
  return 0;
}
