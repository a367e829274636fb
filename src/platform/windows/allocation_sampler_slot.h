#pragma once

// Each thread's allocation sampler lives in a slot of the system's own thread-local storage.
// This toolchain emulates the compiler's thread_local with a lookup that takes a lock in the
// thread library, which operator new would pay at every allocation.

#include <atomic>
#include <cstdint>

#include "platform/common/allocation_sampler.h"

namespace platform::internal {

// The first 64 slots lie in each thread's environment block, at a fixed place.
inline constexpr uint32_t kDirectSlots = 64;

// The system slot that holds each thread's sampler while that is one of the first 64;
// kDirectSlots before the slot is taken, or when it is a later one.
extern constinit std::atomic<uint32_t> g_direct_sampler_slot;

// The calling thread's value of slot `slot` (below kDirectSlots), read from its environment
// block with one instruction, as the system's own reader does after its checks.
inline void* ReadDirectSlot(uint32_t slot) {
  void* value;
  asm volatile("movq %%gs:0x1480(,%1,8), %0" : "=r"(value) : "r"(static_cast<uint64_t>(slot)));
  return value;
}

// Takes the slot on first use, makes the thread's sampler on its first allocation, and
// reads a slot past the first 64. Leaves the thread's last error as it was.
AllocationSampler* ThreadAllocationSamplerSlowly();

// The calling thread's sampler, or nullptr when it cannot have one (no slot or no memory to
// be had). A thread that has ended gets one that never samples: the allocations and
// releases of its last steps come after its own was freed.
inline AllocationSampler* ThreadAllocationSampler() {
  uint32_t slot = g_direct_sampler_slot.load(std::memory_order_relaxed);
  if (slot < kDirectSlots) [[likely]] {
    if (void* sampler = ReadDirectSlot(slot)) [[likely]] {
      return static_cast<AllocationSampler*>(sampler);
    }
  }
  return ThreadAllocationSamplerSlowly();
}

}  // namespace platform::internal
