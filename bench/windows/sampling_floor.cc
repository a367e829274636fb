// The least a sampling profiler can cost under this system: one thread spins for a given
// CPU time while a second one, looking at the process's CPU time every 2 ms, suspends the
// spinning thread once per 10 ms of it, reads its registers and resumes it. Nothing is
// walked, stored or written; what the second thread's CPU time comes to is the floor that
// the CPU profiler's own threads are measured against (bench/windows.sh reads each thread's
// time from outside).
// Usage: sampling_floor [CPU_SECONDS]

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int64_t Nanos(FILETIME time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                              time.dwLowDateTime) *
         100;
}

int64_t ThreadCpuNanos(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  return Nanos(kernel) + Nanos(user);
}

int64_t ProcessCpuNanos() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return Nanos(kernel) + Nanos(user);
}

std::atomic<bool> g_spinning{true};
std::atomic<uint64_t> g_sink{0};
std::atomic<int64_t> g_spun_nanos{0};  // read by the thread itself: an ended one has no times

DWORD WINAPI Spin(void* cpu_nanos) {
  int64_t until = *static_cast<int64_t*>(cpu_nanos);
  HANDLE self = GetCurrentThread();
  uint64_t x = 1;
  while (ThreadCpuNanos(self) < until) {
    for (int i = 0; i < 1000000; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
  }
  g_sink.store(x);
  g_spun_nanos.store(ThreadCpuNanos(self));
  g_spinning.store(false);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 7.0;
  int64_t cpu_nanos = static_cast<int64_t>(seconds * 1e9);
  HANDLE busy = CreateThread(nullptr, 0, Spin, &cpu_nanos, 0, nullptr);
  if (busy == nullptr) return 1;
  constexpr int64_t kPeriodNanos = 10'000'000;
  int64_t last_round = ProcessCpuNanos();
  int samples = 0;
  while (g_spinning.load()) {
    Sleep(2);
    int64_t now = ProcessCpuNanos();
    if (now - last_round < kPeriodNanos) continue;
    last_round = now;
    if (SuspendThread(busy) == static_cast<DWORD>(-1)) continue;
    CONTEXT context;
    context.ContextFlags = CONTEXT_FULL;
    if (GetThreadContext(busy, &context)) ++samples;
    ResumeThread(busy);
  }
  WaitForSingleObject(busy, INFINITE);
  std::printf("sampling_floor: %d samples over %.2f CPU-seconds of the busy thread\n", samples,
              g_spun_nanos.load() / 1e9);
  return 0;
}
