// The CPU profiler's sampler: a process-wide CPU-time interval timer raises SIGPROF, and
// the handler stores the interrupted thread's stack into the ring.

#include <sched.h>
#include <signal.h>
#include <sys/time.h>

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
  if (g_sampling.load()) {
    SampleRing* ring = g_ring.load(std::memory_order_acquire);
    if (SampleRing::Slot* slot = ring->Claim()) {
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
