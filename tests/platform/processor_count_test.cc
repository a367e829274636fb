/*
 * Hands made-up processor views to ProcessorsToRunOn and compares the count it returns, so the
 * outcome doesn't hang on the machine that runs the test.
 */
#include "platform/common/processor_count.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using platform::internal::ProcessorsToRunOn;
using platform::internal::ProcessorView;

constexpr uint64_t kFullGroup = ~uint64_t{0};

// A first mask narrower than the second is counted by its own bits: 0x30 has two, so the answer is
// 2. Equal masks give the last field when the second flag is true, as 128 rather than 64.
TEST(ProcessorCountTest, EveryGroupWhereTheSystemRunsTheProcessOnThem) {
  const struct {
    const char* name;
    ProcessorView view;
    int64_t want;
  } cases[] = {
      {"one group of 8", {true, 0xFF, 0xFF, true, 8}, 8},
      {"an affinity of 2 of the 8", {true, 0x30, 0xFF, true, 8}, 2},
      {"128 in two groups, spanned by default", {true, kFullGroup, kFullGroup, true, 128}, 128},
      {"two groups of 40, spanned by default",
       {true, (1ull << 40) - 1, (1ull << 40) - 1, true, 80},
       80},
      {"128, an affinity set in the primary group", {true, 0xFFFF, kFullGroup, true, 128}, 16},
      {"128, a system that keeps a process in one group",
       {true, kFullGroup, kFullGroup, false, 128},
       64},
      {"threads in several groups read 0 masks", {true, 0, 0, false, 128}, 128},
      {"masks unreadable", {false, 0, 0, true, 96}, 96},
      {"nothing readable at all", {false, 0, 0, false, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProcessorsToRunOn(c.view), c.want);
  }
}

}  // namespace
