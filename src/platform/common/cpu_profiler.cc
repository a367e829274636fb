// The CPU profiler's OS-free part: a drain thread empties the ring that the OS's sampler
// fills into the profile's counts while the profile runs; the stop counts what is left and
// writes the profile itself. The drain thread, woken by the stop, ends on its own and is
// joined as late as can be: by the next start, or as the process ends. A join at the stop
// would make the stopping thread wait for the woken thread's turn, and on a virtual machine
// an idle processor takes long to wake; by the process's end the thread has long had it. It
// must still have ended before the process does: ending a process costs a live thread's
// end on top, about a millisecond on a virtual machine.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/common/profiler_thread.h"
#include "platform/common/runtime_internal.h"
#include "platform/common/sample_ring.h"
#include "platform/common/stack_profile.h"
#include "platform/files.h"
#include "platform/profiles.h"
#include "platform/stack.h"

namespace platform {
namespace {

using internal::kCpuPeriodNanos;
using internal::SampleRing;
using internal::StackCounts;

constexpr auto kDrainInterval = std::chrono::nanoseconds(internal::kCpuDrainIntervalNanos);

// Static and kept for good: a late sample may still be stored after a stop. Zero until
// used, so a short profiled run maps only the pages of the slots it fills.
constinit SampleRing g_ring;

class CpuProfiler {
 public:
  base::Error Start(base::Writer& out) {
    std::lock_guard control(control_);
    if (running_) return base::Error::Of("cpu profiling already in use");
    // The last profile's thread reads stopped_ until it ends.
    JoinEndedThread();
    // Its thread is joined before the process ends, whichever way main ends.
    static const bool exit_join_registered = [] {
      std::atexit(internal::AbandonCpuProfile);
      return true;
    }();
    (void)exit_join_registered;
    out_ = &out;
    start_wall_ = internal::WallNanos();
    start_monotonic_ = internal::MonotonicNanos();
    stopped_ = false;
    // Sampling starts here, not in the drain thread: under load the new thread may wait
    // long for its turn, and the run's CPU time counts from now.
    if (!internal::StartCpuSampling(*ring_)) {
      return base::Error::Of("cpu profiling: the system started no thread for it");
    }
    auto drain = [](void* self) { static_cast<CpuProfiler*>(self)->DrainUntilStopped(); };
    if (!drain_thread_.Start(drain, this)) {
      internal::StopCpuSampling();
      ring_->Drain(counts_);
      counts_.clear();
      return base::Error::Of("cpu profiling: the system started no thread for it");
    }
    running_ = true;
    return base::Error::None();
  }

  // `write`: false for a profile that the run never ended, stopped only so that no thread
  // of it outlives the process; its file stays as it was.
  void Stop(bool write) {
    std::lock_guard control(control_);
    if (!running_) return;
    StopLocked(write);
  }

  // Stops a profile still running without writing it, and waits for its thread's end: the
  // process is about to end.
  void Abandon() {
    std::lock_guard control(control_);
    if (running_) StopLocked(false);
    JoinEndedThread();
  }

 private:
  void StopLocked(bool write) {
    internal::StopCpuSampling();
    running_ = false;
    int64_t duration = internal::MonotonicNanos() - start_monotonic_;
    {
      // Waits only for a drain under way, never for the thread's next turn.
      std::lock_guard lock(mu_);
      stopped_ = true;
    }
    wake_.notify_one();
    // Drained either way, so that no sample of this profile is left for the next.
    ring_->Drain(counts_);
    // A write error has nowhere to go: ending a profile reports nothing.
    if (write) (void)out_->Write(Encode(Modules(), counts_, duration));
    counts_.clear();
  }

  void JoinEndedThread() {
    if (drain_thread_.Joinable()) drain_thread_.Join();
  }

  void DrainUntilStopped() {
    std::unique_lock lock(mu_);
    while (!stopped_) {
      wake_.wait_for(lock, kDrainInterval);
      if (stopped_) break;
      ring_->Drain(counts_);
      internal::NudgeUnsampledThreads();
    }
  }

  // The mapping table, read at the stop. Each module file's status is queried through the
  // file functions; a file that is gone is marked the way Linux marks it.
  static std::vector<Module> Modules() {
    std::vector<Module> modules = ExecutableModules();
    std::unordered_map<std::string, bool> present;
    for (Module& m : modules) {
      if (m.path.empty() || m.path.front() == '[') continue;  // no file: the vdso
      auto [it, added] = present.emplace(m.path, true);
      if (added) it->second = StatFile(m.path).exists;
      if (!it->second) m.path += " (deleted)";
    }
    return modules;
  }

  std::string Encode(const std::vector<Module>& modules, const StackCounts& counts,
                     int64_t duration) const {
    pprof::StackProfile profile(modules);
    pprof::ProfileBuilder& b = profile.builder();
    b.AddSampleType("samples", "count");
    b.AddSampleType("cpu", "nanoseconds");
    b.SetPeriod("cpu", "nanoseconds", kCpuPeriodNanos);
    b.SetTime(start_wall_, duration);
    uint64_t lost = ring_->TakeLost();
    if (lost != 0) b.AddComment(std::to_string(lost) + " samples lost: sample buffer full");
    for (const auto& [stack, n] : counts) {
      profile.AddStack(stack.data(), static_cast<int>(stack.size()), true,
                       {n, n * kCpuPeriodNanos});
    }
    return profile.Finish();
  }

  std::mutex control_;  // serializes Start and Stop
  bool running_ = false;
  SampleRing* const ring_ = &g_ring;
  base::Writer* out_ = nullptr;
  internal::ProfilerThread drain_thread_;
  int64_t start_wall_ = 0;
  int64_t start_monotonic_ = 0;

  std::mutex mu_;  // guards the two below between the drain thread and the stop
  std::condition_variable wake_;
  bool stopped_ = false;
  // Once stopped_ is set, only the stop touches it. In the profilers' own memory.
  StackCounts counts_{&internal::ProfilerMemory()};
};

CpuProfiler& Profiler() {
  static auto* profiler = new CpuProfiler;  // never destroyed: a profile may outlive main
  return *profiler;
}

}  // namespace

base::Error BeginCpuProfile(base::Writer& out) { return Profiler().Start(out); }

void EndCpuProfile() { Profiler().Stop(true); }

namespace internal {

void AbandonCpuProfile() { Profiler().Abandon(); }

}  // namespace internal

}  // namespace platform
