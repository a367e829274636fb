// The platform's debug checks, which the sanitizer builds turn on: each stops a caller's
// mistake where it is made rather than where its damage shows.

#include <gtest/gtest.h>

#include <memory>

#include "base/debug_check.h"
#include "platform/common/sample_ring.h"
#include "platform/tracer.h"

namespace {

using platform::internal::SampleRing;

// A slot published twice would be counted twice, or counted while a sampler fills it again.
TEST(SampleRingDeathTest, ASlotHandedBackTwiceIsCaught) {
  if (!base::kDebugChecks) GTEST_SKIP() << "debug checks are compiled out of this build";
  auto ring = std::make_unique<SampleRing>();
  SampleRing::Slot* published = ring->Claim();
  ASSERT_NE(published, nullptr);
  ring->Publish(published);
  EXPECT_DEATH(ring->Publish(published), "a sample slot published that was not claimed");
  EXPECT_DEATH(ring->Abandon(published), "a sample slot abandoned that was not claimed");
}

TEST(TraceDeathTest, ACompleteSliceThatEndsBeforeItBeginsIsCaught) {
  if (!base::kDebugChecks) GTEST_SKIP() << "debug checks are compiled out of this build";
  const int64_t now = platform::TraceClockNanos();
  EXPECT_DEATH(platform::TraceCompleteSlice("phase", now, now - 1),
               "a complete trace slice that ends before it begins");
}

}  // namespace
