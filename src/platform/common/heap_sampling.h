#pragma once

// What the replaced operator new and delete ask of the allocation profile: the checks that
// every allocation and delete makes, inlined into them, and the slow paths behind.

#include <atomic>
#include <cstddef>
#include <cstdint>

// The OS folder's ThreadAllocationSampler(), inline so that operator new pays a load or two
// for it; the build names the header (see src/platform/CMakeLists.txt).
#include TARN_ALLOCATION_SAMPLER_SLOT_HEADER

namespace platform::internal {

extern constinit std::atomic<int64_t> g_allocation_rate;
// Bumped by every rate change, so that each thread draws a fresh budget for the new rate.
extern constinit std::atomic<uint32_t> g_allocation_rate_epoch;

// Counts of sampled live blocks per address hash: a delete whose counter is zero skips the
// lock. Counters rather than bits, so that a release can undo its own mark.
inline constexpr int kLiveFilterBits = 16;
extern constinit std::atomic<uint32_t> g_live_filter[1 << kLiveFilterBits];
extern constinit std::atomic<int64_t> g_live_count;

inline size_t LiveFilterSlot(uintptr_t address) {
  return ((address >> 4) * 0x9e3779b97f4a7c15u) >> (64 - kLiveFilterBits);
}

inline bool ShouldSampleAllocation(size_t size) {
  int64_t rate = g_allocation_rate.load(std::memory_order_relaxed);
  if (rate <= 0) return false;
  AllocationSampler* t = ThreadAllocationSampler();
  if (t == nullptr || t->inside) return false;
  return t->bytes.Take(size, rate, g_allocation_rate_epoch.load(std::memory_order_relaxed));
}

// Records `block` with the stack of the function that called operator new, which must be
// this function's caller's caller: call it from operator new only.
void SampleAllocation(void* block, size_t size);

void ReleaseSampled(uintptr_t address);

inline void NoteRelease(void* block) {
  if (block == nullptr || g_live_count.load(std::memory_order_relaxed) == 0) return;
  auto address = reinterpret_cast<uintptr_t>(block);
  if (g_live_filter[LiveFilterSlot(address)].load() == 0) return;
  ReleaseSampled(address);
}

}  // namespace platform::internal
