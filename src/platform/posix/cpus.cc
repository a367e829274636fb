/*
 * Picks a processor count from the environment, else from the system, and keeps it in one
 * replaceable process-wide atomic.
 */
#include "platform/cpus.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

int64_t FromEnvironment() {
  const char* text = std::getenv("TEST_MAXPROCS");
  if (text == nullptr) return 0;
  int64_t n = 0;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, n);
  // The whole text must be a positive number: "8" gives 8, but "8x" and "0" give 0, meaning unset.
  if (ec != std::errc() || ptr != end || n <= 0) return 0;
  return n;
}

int64_t FromAffinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  // Reached when the affinity query fails, as when the kernel's mask outgrows cpu_set_t.
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? n : 1;
}

std::atomic<int64_t>& Setting() {
  // Detected once, at first use; later environment changes don't reach it.
  static std::atomic<int64_t> setting{SystemCpuCount()};
  return setting;
}

}  // namespace

int64_t SystemCpuCount() {
  int64_t n = FromEnvironment();
  return n > 0 ? n : FromAffinity();
}

int64_t CpuCount() { return Setting().load(std::memory_order_relaxed); }

void SetCpuCount(int64_t n) { Setting().store(n, std::memory_order_relaxed); }

}  // namespace platform
