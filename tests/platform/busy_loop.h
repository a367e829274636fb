#pragma once

// A loop that keeps one thread on the CPU for a given CPU time, for profiles whose samples
// must land in a function known by name.

#include <time.h>

#include <cstdint>

namespace busy {

inline int64_t ThreadCpuNanos() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Steps between two readings of the clock: a few milliseconds of CPU time. Under wine a
// reading is a system call that reads a file, some tens of microseconds, whose share this
// keeps small; a loop stops at most that much past its target, against the hundreds of
// milliseconds that its callers ask for.
inline constexpr int kStepsPerReading = 2'000'000;

// Spins until the calling thread has used `nanos` of CPU time. The clock is read seldom,
// so nearly every sample falls inside this function itself; its symbol is
// busy::BusyLoop(long), never a clone of it.
[[gnu::noipa]] inline uint64_t BusyLoop(int64_t nanos) {
  int64_t until = ThreadCpuNanos() + nanos;
  uint64_t x = 1;
  do {
    for (int i = 0; i < kStepsPerReading; ++i) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      asm volatile("" : "+r"(x));
    }
  } while (ThreadCpuNanos() < until);
  return x;
}

}  // namespace busy
