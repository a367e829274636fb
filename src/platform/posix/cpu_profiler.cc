// The CPU profiler: a process-wide CPU-time interval timer raises SIGPROF 100 times per
// CPU-second; the handler copies the interrupted thread's stack into a preallocated ring,
// and a writer thread drains the ring, counts stacks and writes the profile at the end.

#include <sched.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/common/runtime_internal.h"
#include "platform/common/stack_profile.h"
#include "platform/files.h"
#include "platform/profiles.h"
#include "platform/stack.h"

namespace platform {
namespace {

constexpr int kSamplesPerSecond = 100;
constexpr int64_t kPeriodNanos = 1'000'000'000 / kSamplesPerSecond;
// Ten seconds of one busy thread; the writer drains it ten times a second.
constexpr int kRingSlots = 1024;
constexpr auto kDrainInterval = std::chrono::milliseconds(100);

enum SlotState : uint32_t { kEmpty, kWriting, kFull };

struct Slot {
  std::atomic<uint32_t> state{kEmpty};
  int depth = 0;
  uintptr_t pcs[kMaxStackDepth];
};

struct SampleRing {
  Slot slots[kRingSlots];
  std::atomic<uint32_t> next{0};
  std::atomic<uint64_t> lost{0};
};

// Allocated at the first start and kept: a signal raised just before the timer stopped may
// still be delivered afterwards, and its handler must find the ring.
std::atomic<SampleRing*> g_ring{nullptr};
std::atomic<bool> g_sampling{false};
std::atomic<int> g_handlers_running{0};

void OnProfilingSignal(int, siginfo_t*, void* context) {
  int saved_errno = errno;
  g_handlers_running.fetch_add(1);
  if (g_sampling.load()) {
    SampleRing* ring = g_ring.load(std::memory_order_acquire);
    uint32_t first = ring->next.fetch_add(1, std::memory_order_relaxed);
    bool stored = false;
    // Handlers on several threads may run at once; each claims a free slot of its own.
    for (uint32_t probe = 0; probe < 8 && !stored; ++probe) {
      Slot& slot = ring->slots[(first + probe) % kRingSlots];
      uint32_t expected = kEmpty;
      if (slot.state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) {
        slot.depth = CaptureStackFromContext(context, slot.pcs, kMaxStackDepth);
        slot.state.store(kFull, std::memory_order_release);
        stored = true;
      }
    }
    if (!stored) ring->lost.fetch_add(1, std::memory_order_relaxed);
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

using StackCounts = std::unordered_map<std::vector<uintptr_t>, int64_t, pprof::StackHash>;

class CpuProfiler {
 public:
  base::Error Start(base::Writer& out) {
    std::lock_guard control(control_);
    if (running_) return base::Error::Of("cpu profiling already in use");
    if (g_ring.load() == nullptr) {
      g_ring.store(new SampleRing, std::memory_order_release);
      struct sigaction action {};
      action.sa_sigaction = OnProfilingSignal;
      action.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&action.sa_mask);
      sigaction(SIGPROF, &action, nullptr);
    }
    out_ = &out;
    stop_requested_ = false;
    start_wall_ = internal::WallNanos();
    start_monotonic_ = internal::MonotonicNanos();
    writer_ = std::thread([this] { WriterMain(); });
    g_sampling.store(true);
    SetTimer(kPeriodNanos);
    running_ = true;
    return base::Error::None();
  }

  void Stop() {
    std::lock_guard control(control_);
    if (!running_) return;
    SetTimer(0);
    g_sampling.store(false);
    // A handler that saw sampling on may still be copying a stack into the ring.
    while (g_handlers_running.load() != 0) sched_yield();
    {
      std::lock_guard lock(mu_);
      stop_requested_ = true;
      stop_monotonic_ = internal::MonotonicNanos();
    }
    wake_.notify_one();
    writer_.join();
    running_ = false;
  }

 private:
  void WriterMain() {
    std::vector<Module> modules = Modules();
    StackCounts counts;
    std::unique_lock lock(mu_);
    while (!stop_requested_) {
      wake_.wait_for(lock, kDrainInterval);
      lock.unlock();
      Drain(counts);
      lock.lock();
    }
    int64_t duration = stop_monotonic_ - start_monotonic_;
    lock.unlock();
    Drain(counts);
    // A write error has nowhere to go: ending a profile reports nothing.
    (void)out_->Write(Encode(modules, counts, duration));
  }

  // The mapping table, read as the writer starts. Each module file's status is queried
  // through the file functions; a file that is gone is marked the way the kernel marks it.
  static std::vector<Module> Modules() {
    std::vector<Module> modules = ExecutableModules();
    std::unordered_map<std::string, bool> present;
    for (Module& m : modules) {
      if (!m.path.starts_with('/')) continue;
      auto [it, added] = present.emplace(m.path, true);
      if (added) it->second = StatFile(m.path).exists;
      if (!it->second) m.path += " (deleted)";
    }
    return modules;
  }

  static void Drain(StackCounts& counts) {
    SampleRing* ring = g_ring.load(std::memory_order_acquire);
    for (Slot& slot : ring->slots) {
      if (slot.state.load(std::memory_order_acquire) != kFull) continue;
      counts[std::vector<uintptr_t>(slot.pcs, slot.pcs + slot.depth)] += 1;
      slot.state.store(kEmpty, std::memory_order_release);
    }
  }

  std::string Encode(const std::vector<Module>& modules, const StackCounts& counts,
                     int64_t duration) const {
    pprof::StackProfile profile(modules);
    pprof::ProfileBuilder& b = profile.builder();
    b.AddSampleType("samples", "count");
    b.AddSampleType("cpu", "nanoseconds");
    b.SetPeriod("cpu", "nanoseconds", kPeriodNanos);
    b.SetTime(start_wall_, duration);
    uint64_t lost = g_ring.load()->lost.exchange(0);
    if (lost != 0) b.AddComment(std::to_string(lost) + " samples lost: sample buffer full");
    for (const auto& [stack, n] : counts) {
      profile.AddStack(stack.data(), static_cast<int>(stack.size()), true, {n, n * kPeriodNanos});
    }
    return profile.Finish();
  }

  std::mutex control_;  // serializes Start and Stop
  bool running_ = false;
  base::Writer* out_ = nullptr;
  std::thread writer_;
  int64_t start_wall_ = 0;
  int64_t start_monotonic_ = 0;

  std::mutex mu_;  // guards the two fields below, shared with the writer
  std::condition_variable wake_;
  bool stop_requested_ = false;
  int64_t stop_monotonic_ = 0;
};

CpuProfiler& Profiler() {
  static auto* profiler = new CpuProfiler;  // never destroyed: a profile may outlive main
  return *profiler;
}

}  // namespace

base::Error StartCpuProfile(base::Writer& out) { return Profiler().Start(out); }

void StopCpuProfile() { Profiler().Stop(); }

}  // namespace platform
