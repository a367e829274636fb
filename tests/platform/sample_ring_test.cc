#include "platform/common/sample_ring.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using platform::internal::SampleRing;
using platform::internal::StackCounts;

void Store(SampleRing& ring, std::vector<uintptr_t> stack, int64_t weight = 0) {
  SampleRing::Slot* slot = ring.Claim();
  ASSERT_NE(slot, nullptr);
  std::copy(stack.begin(), stack.end(), slot->pcs);
  slot->depth = static_cast<int>(stack.size());
  if (weight != 0) slot->extra_weight = weight - 1;
  ring.Publish(slot);
}

// A stack counts once per sample, or by the weight its sampler gave it; a slot that carried
// a weight counts once again when it is next used.
TEST(SampleRingTest, DrainCountsEachStackByItsWeight) {
  auto ring = std::make_unique<SampleRing>();
  StackCounts counts;
  Store(*ring, {1, 2});
  Store(*ring, {1, 2});
  Store(*ring, {3}, 5);
  ring->Drain(counts);
  EXPECT_EQ(counts[(std::pmr::vector<uintptr_t>{1, 2})], 2);
  EXPECT_EQ(counts[(std::pmr::vector<uintptr_t>{3})], 5);

  // Every slot once more, so the weighted one is reused.
  counts.clear();
  for (int i = 0; i < SampleRing::kSlots; ++i) Store(*ring, {4});
  ring->Drain(counts);
  EXPECT_EQ(counts[(std::pmr::vector<uintptr_t>{4})], SampleRing::kSlots);
  EXPECT_EQ(ring->TakeLost(), 0u);
}

// A full ring refuses a claim and counts the sample as lost, until a drain frees it.
TEST(SampleRingTest, AFullRingCountsLostSamples) {
  auto ring = std::make_unique<SampleRing>();
  std::vector<SampleRing::Slot*> claimed;
  for (SampleRing::Slot* slot; (slot = ring->Claim()) != nullptr;) claimed.push_back(slot);
  EXPECT_EQ(claimed.size(), size_t{SampleRing::kSlots});
  EXPECT_EQ(ring->TakeLost(), 1u);
  EXPECT_EQ(ring->TakeLost(), 0u);
  for (SampleRing::Slot* slot : claimed) {
    slot->depth = 1;
    slot->pcs[0] = 7;
    ring->Publish(slot);
  }
  StackCounts counts;
  ring->Drain(counts);
  EXPECT_EQ(counts[(std::pmr::vector<uintptr_t>{7})], SampleRing::kSlots);
  EXPECT_NE(ring->Claim(), nullptr);
}

}  // namespace
