// The CPU profiler's OS-free part: a writer thread drains the ring that the OS's sampler
// fills, counts the stacks and writes the profile when the profile stops. A profile that
// stops before its writer got a turn is written by the stop instead.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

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

constexpr auto kDrainInterval = std::chrono::milliseconds(100);

// Static and kept for good: a late sample may still be stored after a stop. Zero until
// used, so a short profiled run maps only the pages of the slots it fills.
constinit SampleRing g_ring;

class CpuProfiler {
 public:
  base::Error Start(base::Writer& out) {
    std::lock_guard control(control_);
    if (running_) return base::Error::Of("cpu profiling already in use");
    out_ = &out;
    stop_requested_ = false;
    start_wall_ = internal::WallNanos();
    start_monotonic_ = internal::MonotonicNanos();
    // Sampling starts here, not in the writer: under load the new thread may wait long for
    // its turn, and the run's CPU time counts from now.
    internal::StartCpuSampling(*ring_);
    uint64_t generation = ++generation_;
    unclaimed_writer_.store(generation);
    writer_ = std::thread([this, generation] {
      uint64_t mine = generation;
      if (unclaimed_writer_.compare_exchange_strong(mine, 0)) WriterMain();
    });
    running_ = true;
    return base::Error::None();
  }

  // `write`: false for a profile that the run never ended, stopped only so that no thread
  // of it outlives the process; its file stays as it was.
  void Stop(bool write) {
    std::lock_guard control(control_);
    if (!running_) return;
    internal::StopCpuSampling();
    running_ = false;
    uint64_t waiting = generation_;
    if (unclaimed_writer_.compare_exchange_strong(waiting, 0)) {
      // The writer has not begun, and now never will: the profile is written here, while
      // the thread waits for its first turn, after which it returns at once.
      if (write) {
        StackCounts counts(&internal::ProfilerMemory());
        DrainAndWrite(Modules(), counts, internal::MonotonicNanos() - start_monotonic_);
      }
      writer_.join();
      return;
    }
    {
      std::lock_guard lock(mu_);
      stop_requested_ = true;
      write_at_stop_ = write;
      stop_monotonic_ = internal::MonotonicNanos();
    }
    wake_.notify_one();
    writer_.join();
  }

 private:
  void WriterMain() {
    std::vector<Module> modules = Modules();
    StackCounts counts(&internal::ProfilerMemory());
    std::unique_lock lock(mu_);
    while (!stop_requested_) {
      wake_.wait_for(lock, kDrainInterval);
      lock.unlock();
      ring_->Drain(counts);
      internal::NudgeUnsampledThreads();
      lock.lock();
    }
    int64_t duration = stop_monotonic_ - start_monotonic_;
    bool write = write_at_stop_;
    lock.unlock();
    if (write) DrainAndWrite(modules, counts, duration);
  }

  // Counts what the ring still holds into `counts` and writes the whole profile. A write
  // error has nowhere to go: ending a profile reports nothing.
  void DrainAndWrite(const std::vector<Module>& modules, StackCounts& counts, int64_t duration) {
    ring_->Drain(counts);
    (void)out_->Write(Encode(modules, counts, duration));
  }

  // The mapping table, read as the writer begins (or at the stop of a profile whose writer
  // never began). Each module file's status is queried through the file functions; a file
  // that is gone is marked the way Linux marks it.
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
  std::thread writer_;
  uint64_t generation_ = 0;  // counts the profiles started
  // The generation of the profile whose writer thread has not begun yet, or 0. The thread
  // and the stop race to take it; the thread only begins its work when it wins.
  std::atomic<uint64_t> unclaimed_writer_{0};
  int64_t start_wall_ = 0;
  int64_t start_monotonic_ = 0;

  std::mutex mu_;  // guards the two fields below, shared with the writer
  std::condition_variable wake_;
  bool stop_requested_ = false;
  bool write_at_stop_ = true;
  int64_t stop_monotonic_ = 0;
};

CpuProfiler& Profiler() {
  static auto* profiler = new CpuProfiler;  // never destroyed: a profile may outlive main
  return *profiler;
}

}  // namespace

base::Error BeginCpuProfile(base::Writer& out) { return Profiler().Start(out); }

void EndCpuProfile() { Profiler().Stop(true); }

namespace internal {

void AbandonCpuProfile() { Profiler().Stop(false); }

}  // namespace internal

}  // namespace platform
