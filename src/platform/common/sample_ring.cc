/*
 * Carries stack samples to the drain without locks: a slot's state moves from empty to writing to
 * full and back to empty, and tells whether its claimer or the drain may touch the other fields.
 */
#include "platform/common/sample_ring.h"

#include "base/debug_check.h"

namespace platform::internal {
namespace {

enum SlotState : uint32_t { kEmpty, kWriting, kFull };

}  // namespace

SampleRing::Slot* SampleRing::Claim() {
  // The counter only spreads the starting points; the exchange on the slot's state settles
  // ownership.
  uint64_t first = next_.fetch_add(1, std::memory_order_relaxed);
  for (uint64_t probe = 0; probe < kProbes; ++probe) {
    Slot& slot = slots_[(first + probe) % kSlots];
    uint32_t expected = kEmpty;
    if (slot.state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) {
      return &slot;
    }
  }
  lost_.fetch_add(1, std::memory_order_relaxed);
  return nullptr;
}

void SampleRing::Publish(Slot* slot) {
  TARN_DEBUG_CHECK(slot->state.load(std::memory_order_relaxed) == kWriting,
                   "a sample slot published that was not claimed");
  // Release pairs with the acquire in Drain, making the filled fields visible there.
  slot->state.store(kFull, std::memory_order_release);
}

void SampleRing::Abandon(Slot* slot) {
  TARN_DEBUG_CHECK(slot->state.load(std::memory_order_relaxed) == kWriting,
                   "a sample slot abandoned that was not claimed");
  slot->state.store(kEmpty, std::memory_order_release);
}

void SampleRing::Drain(StackCounts& counts) {
  // Slots past the last one claimed so far have never been written.
  uint64_t claimed = next_.load(std::memory_order_relaxed) + kProbes;
  // After 3 claims the furthest probe is index 2 + 7 = 9, within the 11 slots scanned.
  size_t scan = claimed < kSlots ? static_cast<size_t>(claimed) : kSlots;
  for (size_t i = 0; i < scan; ++i) {
    Slot& slot = slots_[i];
    if (slot.state.load(std::memory_order_acquire) != kFull) continue;
    counts[std::pmr::vector<uintptr_t>(slot.pcs, slot.pcs + slot.depth, counts.get_allocator())] +=
        1 + slot.extra_weight;
    // Reset before the release below: once empty, the slot may be claimed at once.
    slot.extra_weight = 0;
    slot.state.store(kEmpty, std::memory_order_release);
  }
}

}  // namespace platform::internal
