#include "platform/common/sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <unordered_map>
#include <vector>

#include "platform/common/live_blocks.h"

namespace {

using platform::internal::ByteSampler;
using platform::internal::LiveBlockTable;
using platform::internal::SampleRandom;
using platform::internal::TableMemory;

TEST(SampleRandomTest, ASeedReplaysItsSequence) {
  SampleRandom a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    uint64_t x = a.Next();
    EXPECT_EQ(x, b.Next());
    differs = differs || x != c.Next();
  }
  EXPECT_TRUE(differs);
  SampleRandom zero(0);  // a zero state would stay zero for good
  EXPECT_NE(zero.Next(), 0u);
}

TEST(SampleRandomTest, UniformStaysInTheUnitInterval) {
  SampleRandom r(7);
  double sum = 0;
  constexpr int kDraws = 100000;
  for (int i = 0; i < kDraws; ++i) {
    double u = r.Uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
  }
  EXPECT_NEAR(sum / kDraws, 0.5, 0.01);
}

// How often allocations of `size` bytes are sampled at `rate`.
double SampledShare(int64_t rate, size_t size, int count, uint64_t seed) {
  ByteSampler sampler(seed);
  int taken = 0;
  for (int i = 0; i < count; ++i) taken += sampler.Take(size, rate, 1) ? 1 : 0;
  return static_cast<double>(taken) / count;
}

// The chance of a sample is 1 - exp(-size / rate) for every allocation, whatever its size:
// large blocks are nearly always taken, small ones in proportion to their size.
TEST(ByteSamplerTest, SamplesAnAllocationWithTheExponentialChance) {
  struct Case {
    int64_t rate;
    size_t size;
  };
  for (const Case& c : {Case{1, 1}, Case{1, 100}, Case{4096, 64}, Case{4096, 4096},
                        Case{524288, 65536}, Case{100, 1000}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.size));
    double want = c.rate == 1 ? 1.0 : -std::expm1(-static_cast<double>(c.size) / c.rate);
    EXPECT_NEAR(SampledShare(c.rate, c.size, 200000, 99), want, 0.01 + want * 0.03);
  }
}

TEST(ByteSamplerTest, ANewEpochDrawsAFreshBudget) {
  ByteSampler sampler(5);
  // A budget drawn for a huge rate would last; the new epoch's rate of 1 takes at once.
  EXPECT_FALSE(sampler.Take(1, int64_t{1} << 40, 1));
  EXPECT_TRUE(sampler.Take(1, 1, 2));
}

// --- the table of live blocks ---------------------------------------------------------

int g_allocations_left = -1;  // -1: no limit

void* CountedCalloc(size_t count, size_t size) {
  if (g_allocations_left == 0) return nullptr;
  if (g_allocations_left > 0) --g_allocations_left;
  return std::calloc(count, size);
}

constexpr TableMemory kCounted{CountedCalloc, std::free};

// Random inserts and removes of addresses from a narrow range, so that probe runs collide,
// wrap around the end of the table and shift back on removal, checked step by step
// against a map; the table grows from empty through several sizes and shrinks back.
TEST(LiveBlockTableTest, ChurnAgreesWithAMap) {
  g_allocations_left = -1;
  LiveBlockTable table(kCounted);
  std::unordered_map<uintptr_t, uint32_t> want;
  std::mt19937_64 random(1234);
  std::vector<uintptr_t> held;
  for (int step = 0; step < 400000; ++step) {
    // Phases of growth and of shrinking.
    bool grow = (step / 50000) % 2 == 0;
    bool insert = held.empty() || random() % 100 < (grow ? 70u : 30u);
    if (insert) {
      uintptr_t address = 0x10000 + (random() % 60000) * 16;
      if (want.count(address) != 0) continue;
      auto bucket = static_cast<uint32_t>(random());
      ASSERT_TRUE(table.Insert(address, bucket));
      want[address] = bucket;
      held.push_back(address);
    } else {
      size_t pick = random() % held.size();
      uintptr_t address = held[pick];
      held[pick] = held.back();
      held.pop_back();
      uint32_t bucket = 0;
      ASSERT_TRUE(table.Remove(address, &bucket)) << step;
      EXPECT_EQ(bucket, want[address]);
      want.erase(address);
      // A block removed is gone.
      ASSERT_FALSE(table.Remove(address, &bucket));
    }
    ASSERT_EQ(table.size(), want.size());
  }
  for (uintptr_t address : held) {
    uint32_t bucket = 0;
    ASSERT_TRUE(table.Remove(address, &bucket));
    EXPECT_EQ(bucket, want[address]);
  }
  EXPECT_EQ(table.size(), 0u);
  table.Reset();
}

TEST(LiveBlockTableTest, WithoutMemoryToGrowTheTableStaysAsItWas) {
  g_allocations_left = 1;  // the first table only
  LiveBlockTable table(kCounted);
  uint32_t bucket = 0;
  EXPECT_FALSE(table.Remove(0x1000, &bucket));  // empty, with no table yet
  size_t stored = 0;
  uintptr_t address = 0x1000;
  while (table.Insert(address, static_cast<uint32_t>(stored))) {
    ++stored;
    address += 16;
  }
  EXPECT_GT(stored, 0u);
  EXPECT_EQ(table.size(), stored);
  for (size_t i = 0; i < stored; ++i) {
    ASSERT_TRUE(table.Remove(0x1000 + i * 16, &bucket));
    EXPECT_EQ(bucket, i);
  }
  g_allocations_left = -1;
  table.Reset();
}

}  // namespace
