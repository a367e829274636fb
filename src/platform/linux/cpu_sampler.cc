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

#include <sched.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cerrno>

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

// How far the calling thread's CPU time has been sampled, in the profile of `generation`.
struct ThreadCharge {
  uint64_t generation = 0;
  int64_t charged_cpu = 0;
};
__attribute__((tls_model("initial-exec"))) constinit thread_local ThreadCharge t_charge;

int64_t ThreadCpuNanos() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// The whole periods of CPU time that the calling thread used since its last sample, which
// this sample now stands for; 0 while less than a period, whose time carries over to the
// thread's next sample. A thread's first sample of a profile stands for one period: what
// it used before is not known to fall inside the profile.
int64_t TakeThreadPeriods() {
  int64_t cpu = ThreadCpuNanos();
  uint64_t generation = g_generation.load(std::memory_order_relaxed);
  if (t_charge.generation != generation) {
    t_charge = {generation, cpu};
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
        ring->Publish(slot);
      }
    }
  }
  g_handlers_running.fetch_sub(1);
  errno = saved_errno;
}

void SetTimer(int64_t interval_nanos) {
  itimerval timer{};
  timer.it_interval.tv_sec = interval_nanos / 1'000'000'000;
  timer.it_interval.tv_usec = (interval_nanos % 1'000'000'000) / 1000;
  timer.it_value = timer.it_interval;
  setitimer(ITIMER_PROF, &timer, nullptr);
}

}  // namespace

void StartCpuSampling(SampleRing& ring) {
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
  t_charge = {g_generation.fetch_add(1, std::memory_order_relaxed) + 1, ThreadCpuNanos()};
  g_sampling.store(true);
  SetTimer(kCpuPeriodNanos);
}

void StopCpuSampling() {
  SetTimer(0);
  g_sampling.store(false);
  // A handler that saw sampling on may still be copying a stack into the ring.
  while (g_handlers_running.load() != 0) sched_yield();
}

}  // namespace platform::internal
