#pragma once

// What the CPU profiler shares between the OS's sampler, which stores stacks from wherever
// the thread was interrupted, and the drain thread that counts them: a fixed ring of
// slots, claimed and published without a lock, so that storing is async-signal-safe.

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "platform/common/stack_profile.h"
#include "platform/stack.h"

namespace platform::internal {

inline constexpr int kCpuSamplesPerSecond = 100;
inline constexpr int64_t kCpuPeriodNanos = 1'000'000'000 / kCpuSamplesPerSecond;
// How often the drain thread empties the ring while a profile runs.
inline constexpr int64_t kCpuDrainIntervalNanos = 100'000'000;
// Every sample stands for at least one period of CPU time that no sample before it took
// (a thread's first sample of a profile, for one period whatever it used), so a processor
// kept busy by the run adds at most this many samples between two drains.
inline constexpr int64_t kCpuSamplesPerDrainPerProcessor = kCpuDrainIntervalNanos / kCpuPeriodNanos;

// Counted in the memory that the counts' allocator gives (the profilers' own, for the drain
// thread).
using StackCounts = std::pmr::unordered_map<std::pmr::vector<uintptr_t>, int64_t, pprof::StackHash>;

class SampleRing {
 public:
  struct Slot {
    std::atomic<uint32_t> state{0};
    int depth = 0;
    // How many samples the stack stands for beyond its own one; 0 again once drained. Kept
    // so that a ring at rest is all zero: a static ring then takes no room in the file and
    // no memory until its slots are used.
    int64_t extra_weight = 0;
    // pcs[0] is the interrupted instruction, the rest return addresses.
    uintptr_t pcs[kMaxStackDepth] = {};
  };

  // A free slot for one sample, or null when the ring is full (the sample is counted as
  // lost). Samplers on several threads may claim at once; each gets a slot of its own.
  // Lock-free and async-signal-safe.
  Slot* Claim();
  // Hands a claimed, filled slot to the drain.
  void Publish(Slot* slot);
  // Frees a claimed slot unused.
  void Abandon(Slot* slot);

  // Counts every published sample into `counts` and frees its slot.
  void Drain(StackCounts& counts);
  // The samples lost since the last call.
  uint64_t TakeLost() { return lost_.exchange(0); }

 private:
  // Processors whose samples the ring holds between two drains without a loss, while the
  // drain thread itself waits up to as long again for its turn; a run busier than that
  // loses samples, counted in the profile's comment.
  static constexpr int64_t kBusyProcessors = 12;
  static constexpr int64_t kLateDrainFactor = 2;

 public:
  // A power of two, so that the index of a claim is a mask of the counter. A sampling rate
  // or a drain interval that grows the ring past its bound asks for a new balance here.
  static constexpr int kSlots = static_cast<int>(std::bit_ceil(
      uint64_t(kCpuSamplesPerDrainPerProcessor * kBusyProcessors * kLateDrainFactor)));
  static_assert(kSlots * sizeof(Slot) <= 140 * 1024,
                "the ring is kept for good: a static one, in every process that links it");

 private:
  // How many slots a claim tries from its starting point.
  static constexpr uint32_t kProbes = 8;

  Slot slots_[kSlots];
  std::atomic<uint64_t> next_{0};
  std::atomic<uint64_t> lost_{0};
};

// The OS's part of the CPU profiler (a timer's signal on POSIX, a sampling thread on
// Windows). StartCpuSampling starts storing a sample of whichever thread is running
// kCpuSamplesPerSecond times per CPU-second of the process into `ring`,
// which must stay valid for good: a late sample may arrive after the stop; false when the
// system started no thread for it, and nothing samples. Once StopCpuSampling returns, no
// sample is being stored any more.
bool StartCpuSampling(SampleRing& ring);
void StopCpuSampling();
// Called by the drain thread at each drain while a profile runs: where the
// OS's sampler can miss a busy thread for long, it makes sure such a thread is sampled.
void NudgeUnsampledThreads();

}  // namespace platform::internal
