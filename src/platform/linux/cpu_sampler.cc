// The CPU profiler's sampler: a process-wide CPU-time interval timer raises SIGPROF, and
// the handler stores the interrupted thread's stack into the ring, weighted by the periods
// of CPU time that its thread used since that thread's last sample.
//
// The weight is what makes the count right. The kernel looks at the timer only at its
// scheduler tick, on the thread running then, and raises one signal per look. On a machine
// whose cores are shared with other work, a thread runs in slices that mostly miss the
// tick: measured on a loaded two-core machine, 3 to 22 signals came per 100 periods of CPU
// time. The thread's own CPU clock is exact, so each signal stands for what it really
// covers. Where the signal lands stays right: it is raised on the running thread itself,
// at the instruction the tick interrupted.
//
// Under heavier load the tick can miss a busy thread for hundreds of milliseconds of its
// CPU time, and a thread with no sample at all has no stack to charge. So at each drain the
// drain thread looks at every thread's CPU clock and sends the signal itself to a running thread
// that used two periods or more since it last looked. The weight then makes the count
// right again; only where such a signal lands may drift, to the thread's next entry into
// the kernel, since a virtual machine may be slow to interrupt a thread on another core.

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/sample_ring.h"
#include "platform/stack.h"

namespace platform::internal {
namespace {

// Set at the first start and kept: a signal raised just before the timer stopped may still
// be delivered afterwards, and its handler must find the ring.
std::atomic<SampleRing*> g_ring{nullptr};
std::atomic<bool> g_sampling{false};
std::atomic<int> g_handlers_running{0};
// Counts the profiles started, so that a thread's charge from an earlier one is not taken
// for this one's.
std::atomic<uint64_t> g_generation{0};

// How far the calling thread's CPU time has been sampled, in the profile of `generation`,
// and the stack of its last sample there.
struct ThreadCharge {
  uint64_t generation = 0;
  int64_t charged_cpu = 0;
  int depth = 0;
  uintptr_t pcs[kMaxStackDepth] = {};
};
__attribute__((tls_model("initial-exec"))) constinit thread_local ThreadCharge t_charge;

int64_t Nanos(const timespec& ts) { return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec; }

int64_t ThreadCpuNanos() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return Nanos(ts);
}

// The whole periods of CPU time that the calling thread used since its last sample, which
// this sample now stands for; 0 while less than a period, whose time carries over to the
// thread's next sample. A thread's first sample of a profile stands for one period: what
// it used before is not known to fall inside the profile.
int64_t TakeThreadPeriods() {
  int64_t cpu = ThreadCpuNanos();
  uint64_t generation = g_generation.load(std::memory_order_relaxed);
  if (t_charge.generation != generation) {
    t_charge.generation = generation;
    t_charge.charged_cpu = cpu;
    t_charge.depth = 0;
    return 1;
  }
  int64_t periods = (cpu - t_charge.charged_cpu) / kCpuPeriodNanos;
  if (periods > 0) t_charge.charged_cpu += periods * kCpuPeriodNanos;
  return periods;
}

// Completes a sample whose handler interrupted a stack walk on its thread. The profile may
// have stopped meanwhile, its last drain done: the sample is not to turn up in the next.
void PublishLater(void* slot, int depth) {
  auto* s = static_cast<SampleRing::Slot*>(slot);
  SampleRing* ring = g_ring.load(std::memory_order_acquire);
  if (!g_sampling.load()) {
    ring->Abandon(s);
    return;
  }
  s->depth = depth;
  ring->Publish(s);
}

void OnProfilingSignal(int, siginfo_t*, void* context) {
  int saved_errno = errno;
  g_handlers_running.fetch_add(1);
  int64_t periods = g_sampling.load() ? TakeThreadPeriods() : 0;
  if (periods > 0) {
    SampleRing* ring = g_ring.load(std::memory_order_acquire);
    if (SampleRing::Slot* slot = ring->Claim()) {
      slot->extra_weight = periods - 1;
      int depth = CaptureStackFromContext(context, slot->pcs, kMaxStackDepth, PublishLater, slot);
      // -1: the thread was walking its own stack; that walk publishes the slot when done.
      if (depth >= 0) {
        slot->depth = depth;
        std::copy(slot->pcs, slot->pcs + depth, t_charge.pcs);
        t_charge.depth = depth;
        ring->Publish(slot);
      }
    }
  }
  g_handlers_running.fetch_sub(1);
  errno = saved_errno;
}

// Charges the stopping thread for the CPU time it used since its last sample, to that
// sample's stack. Most often it is the thread whose work was profiled, and on a loaded
// machine its last sample may lie far before the stop; without this, a profile would lose
// that stretch whole. Other threads' last stretches stay uncharged: at most the time
// between two of their samples.
void ChargeStoppingThread() {
  sigset_t profiling, saved;
  sigemptyset(&profiling);
  sigaddset(&profiling, SIGPROF);
  // A late signal on this thread must not take the same periods.
  pthread_sigmask(SIG_BLOCK, &profiling, &saved);
  if (t_charge.generation == g_generation.load(std::memory_order_relaxed) && t_charge.depth > 0) {
    int64_t periods = TakeThreadPeriods();
    SampleRing* ring = g_ring.load(std::memory_order_acquire);
    if (periods > 0) {
      if (SampleRing::Slot* slot = ring->Claim()) {
        std::copy(t_charge.pcs, t_charge.pcs + t_charge.depth, slot->pcs);
        slot->depth = t_charge.depth;
        slot->extra_weight = periods - 1;
        ring->Publish(slot);
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// What the drain thread knows of each thread: its CPU time when it was last nudged or first
// seen. Only one drain thread uses it at a time: an earlier profile's never drains again.
struct SeenThread {
  pid_t tid;
  int64_t cpu;
};
constexpr int kMaxSeenThreads = 256;
SeenThread g_seen[kMaxSeenThreads];
int g_seen_count = 0;
uint64_t g_seen_generation = 0;

// Another thread's CPU clock, as the kernel encodes it for a thread of this process.
bool OtherThreadCpuNanos(pid_t tid, int64_t& nanos) {
  clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid)) << 3 | 6);
  timespec ts;
  if (clock_gettime(clock, &ts) != 0) return false;  // it has ended
  nanos = Nanos(ts);
  return true;
}

// Whether the thread is running or waiting only for a core: a nudge to a thread that
// sleeps would charge its earlier work to the stack it sleeps in.
bool IsRunnable(pid_t tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // The state follows the name in parentheses, which may itself hold one.
  const char* end_of_name = strrchr(buf, ')');
  return end_of_name != nullptr && end_of_name[1] == ' ' && end_of_name[2] == 'R';
}

// Calls `each` with every thread id of the process. Read with the raw directory call into
// a buffer on the stack: the drain thread allocates nothing for it from the run's heap.
template <typename Each>
void ForEachThread(Each each) {
  int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buf[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buf + at);
      at += entry->d_reclen;
      char* end = nullptr;
      long tid = strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && tid > 0) each(static_cast<pid_t>(tid));
    }
  }
  close(fd);
}

int64_t SeenCpu(pid_t tid, int64_t now) {
  for (int i = 0; i < g_seen_count; ++i) {
    if (g_seen[i].tid == tid) return g_seen[i].cpu;
  }
  return now;  // first seen: counted from here
}

void SetTimer(int64_t interval_nanos) {
  itimerval timer{};
  timer.it_interval.tv_sec = interval_nanos / 1'000'000'000;
  timer.it_interval.tv_usec = (interval_nanos % 1'000'000'000) / 1000;
  timer.it_value = timer.it_interval;
  setitimer(ITIMER_PROF, &timer, nullptr);
}

}  // namespace

bool StartCpuSampling(SampleRing& ring) {
  PrepareStackCapture();
  if (g_ring.exchange(&ring, std::memory_order_acq_rel) == nullptr) {
    struct sigaction action {};
    action.sa_sigaction = OnProfilingSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, nullptr);
  }
  // The thread that starts the profile is charged from now: it is the one whose work is
  // profiled, most often.
  t_charge.generation = g_generation.fetch_add(1, std::memory_order_relaxed) + 1;
  t_charge.charged_cpu = ThreadCpuNanos();
  t_charge.depth = 0;
  g_sampling.store(true);
  SetTimer(kCpuPeriodNanos);
  return true;
}

void NudgeUnsampledThreads() {
  uint64_t generation = g_generation.load(std::memory_order_relaxed);
  if (!g_sampling.load() || g_seen_generation != generation) {
    g_seen_generation = generation;
    g_seen_count = 0;
  }
  if (!g_sampling.load()) return;
  SeenThread now[kMaxSeenThreads];
  int count = 0;
  pid_t pid = getpid();
  ForEachThread([&](pid_t tid) {
    int64_t cpu;
    if (count == kMaxSeenThreads || !OtherThreadCpuNanos(tid, cpu)) return;
    int64_t seen = SeenCpu(tid, cpu);
    if (cpu - seen >= 2 * kCpuPeriodNanos && IsRunnable(tid)) {
      // Its handler charges only the periods no sample took yet: a nudge to a thread the
      // timer already serves costs a signal and adds nothing.
      syscall(SYS_tgkill, pid, tid, SIGPROF);
      seen = cpu;
    }
    now[count++] = {tid, seen};
  });
  std::copy(now, now + count, g_seen);
  g_seen_count = count;
}

void StopCpuSampling() {
  SetTimer(0);
  ChargeStoppingThread();
  g_sampling.store(false);
  // A handler that saw sampling on may still be copying a stack into the ring.
  while (g_handlers_running.load() != 0) sched_yield();
}

}  // namespace platform::internal
