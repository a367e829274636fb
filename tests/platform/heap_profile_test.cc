/*
 * Checks the sampling of heap allocations by allocating blocks of unusual sizes from functions
 * with known names and finding them again in the "allocs" profile. SamplesOf writes and decodes
 * that profile and adds up the samples that match both a function name and a size. The counts
 * accumulate over the life of the process, so tests take totals before and after an action and
 * compare the differences. The fixture sets the sample rate to 1, which makes those differences
 * exact, and restores the default afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/profiles.h"
#include "support/pprof_dump.h"

namespace heap_test {

// Sizes no other allocation of the test program is likely to have.
constexpr size_t kKnownSize = 4321;

// The 4321 + 59 = 4380 bytes are padded to the next multiple of 64, giving 4416. An alignment of
// 64 is above what plain operator new promises on common platforms, so new expressions for this
// type pick the overloads that take an alignment.
struct alignas(64) Aligned {
  char bytes[kKnownSize + 59];  // 4416 = 69 * 64
};

// Each keeps its frame past the call to operator new (which would otherwise be a jump
// taking the frame along), so that it shows in the allocation's stack.
template <typename T>
T Kept(T value) {
  // The empty asm adds no instruction, but the compiler has to assume it touches memory, so
  // something is left to do after the allocation returns.
  asm volatile("" ::: "memory");
  return value;
}

// Inlining would merge this function into the test, and its name is what the tests look for in the
// stack.
__attribute__((noinline)) char* AllocateKnownBlock() { return Kept(new char[kKnownSize]); }

// A std::array is a class type, so this goes through the scalar operator new although it holds
// characters. The sizes here and below differ by one, 4322, 4323 and 4324, so that each form has a
// "bytes" label of its own.
__attribute__((noinline)) void* AllocateScalar() {
  return Kept(new std::array<char, kKnownSize + 1>);
}
__attribute__((noinline)) void* AllocateNothrow() {
  return Kept(new (std::nothrow) std::array<char, kKnownSize + 2>);
}
__attribute__((noinline)) void* AllocateNothrowArray() {
  return Kept(new (std::nothrow) char[kKnownSize + 3]);
}
__attribute__((noinline)) void* AllocateAligned() { return Kept(new Aligned); }
// The type has no destructor to run, so common ABIs store no element count in front and the
// request is exactly 2 * 4416 = 8832 bytes.
__attribute__((noinline)) void* AllocateAlignedArray() { return Kept(new Aligned[2]); }

}  // namespace heap_test

namespace {

using ::testing::HasSubstr;

// The numbers are sums over the matching samples and stay 0 when none match.
struct Totals {
  int64_t alloc_objects = 0;
  int64_t alloc_space = 0;
  int64_t inuse_objects = 0;
  int64_t inuse_space = 0;
  std::string leaf;  // of the last matching sample
};

pprof_test::Profile AllocsProfile() {
  pprof_test::StringWriter out;
  base::Error error = platform::WriteNamedProfile("allocs", out, 0);
  // The function returns a value, so it can use EXPECT but not ASSERT, which returns without one.
  EXPECT_TRUE(error.ok()) << error.text();
  pprof_test::Profile p = pprof_test::Decode(out.data());
  EXPECT_EQ(p.error, "");
  return p;
}

// Sums the samples with `function` in their stack and a "bytes" label of `size`.
Totals SamplesOf(const std::string& function, size_t size) {
  pprof_test::Profile p = AllocsProfile();
  // The order of the types is checked because the sums below pick the values by position.
  EXPECT_EQ(p.sample_types, (std::vector<std::string>{"alloc_objects/count", "alloc_space/bytes",
                                                      "inuse_objects/count", "inuse_space/bytes"}));
  Totals t;
  std::string label = "bytes=" + std::to_string(size);
  for (const pprof_test::Sample& s : p.samples) {
    bool named = false;
    // This is a substring match, so "AllocateNothrow" also finds frames of AllocateNothrowArray.
    // The size label keeps the two apart: 4323 against 4324.
    for (const std::string& f : s.frames) named = named || f.find(function) != std::string::npos;
    bool sized = std::find(s.labels.begin(), s.labels.end(), label) != s.labels.end();
    if (!named || !sized) continue;
    t.alloc_objects += s.values[0];
    t.alloc_space += s.values[1];
    t.inuse_objects += s.values[2];
    t.inuse_space += s.values[3];
    // Frame 0 is the innermost one, the function that called operator new, provided the
    // allocator's own frames were left out of the stack.
    t.leaf = s.frames.empty() ? "" : s.frames[0];
  }
  return t;
}

class HeapProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TARN_ALLOCATION_SAMPLER) {
      GTEST_SKIP() << "this build leaves the allocation sampler out (a sanitizer's "
                      "operator new takes its place)";
    }
    // At rate 1 each allocation is recorded, so tests can expect a difference of exactly 1.
    platform::SetAllocationSampleRate(1);
  }
  void TearDown() override {
    platform::SetAllocationSampleRate(platform::kDefaultAllocationSampleRate);
  }
};

TEST_F(HeapProfileTest, RecordsAnAllocationWithItsStackUntilItIsDeleted) {
  // Other tests allocate through the same function with the same size, so the starting totals need
  // not be 0.
  Totals before = SamplesOf("AllocateKnownBlock", heap_test::kKnownSize);
  char* block = heap_test::AllocateKnownBlock();

  Totals live = SamplesOf("AllocateKnownBlock", heap_test::kKnownSize);
  EXPECT_EQ(live.leaf, "heap_test::AllocateKnownBlock()");
  EXPECT_EQ(live.alloc_objects - before.alloc_objects, 1);
  EXPECT_EQ(live.alloc_space - before.alloc_space, int64_t{heap_test::kKnownSize});
  EXPECT_EQ(live.inuse_objects - before.inuse_objects, 1);
  EXPECT_EQ(live.inuse_space - before.inuse_space, int64_t{heap_test::kKnownSize});

  delete[] block;
  platform::ReturnFreeMemory();
  Totals freed = SamplesOf("AllocateKnownBlock", heap_test::kKnownSize);
  // Deleting takes the block out of the in-use figures only; the allocation totals still count it.
  EXPECT_EQ(freed.alloc_objects - before.alloc_objects, 1);
  EXPECT_EQ(freed.inuse_objects, before.inuse_objects);
  EXPECT_EQ(freed.inuse_space, before.inuse_space);
}

// One row per form of new. The allocated type is lost in the void*, so release casts back to it to
// reach the delete that pairs with the form. The nothrow row calls operator delete directly, since
// a delete expression does not select that overload. The size has to equal the bytes requested,
// because it is matched against the sample's label.
struct FormCase {
  const char* function;
  void* (*allocate)();
  void (*release)(void*);
  size_t size;
};

// Every replaced form of operator new is sampled, and its matching delete releases.
const FormCase kForms[] = {
    {"AllocateScalar", heap_test::AllocateScalar,
     [](void* p) { delete static_cast<std::array<char, heap_test::kKnownSize + 1>*>(p); },
     heap_test::kKnownSize + 1},
    {"AllocateNothrow", heap_test::AllocateNothrow,
     [](void* p) { operator delete(p, std::nothrow); }, heap_test::kKnownSize + 2},
    {"AllocateNothrowArray", heap_test::AllocateNothrowArray,
     [](void* p) { delete[] static_cast<char*>(p); }, heap_test::kKnownSize + 3},
    {"AllocateAligned", heap_test::AllocateAligned,
     [](void* p) { delete static_cast<heap_test::Aligned*>(p); }, sizeof(heap_test::Aligned)},
    {"AllocateAlignedArray", heap_test::AllocateAlignedArray,
     [](void* p) { delete[] static_cast<heap_test::Aligned*>(p); }, 2 * sizeof(heap_test::Aligned)},
};

TEST_F(HeapProfileTest, SamplesEveryFormOfNew) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.function);
    Totals before = SamplesOf(c.function, c.size);
    void* block = c.allocate();
    ASSERT_NE(block, nullptr);
    Totals live = SamplesOf(c.function, c.size);
    EXPECT_EQ(live.alloc_objects - before.alloc_objects, 1);
    EXPECT_EQ(live.inuse_space - before.inuse_space, static_cast<int64_t>(c.size));
    EXPECT_THAT(live.leaf, HasSubstr(c.function));
    c.release(block);
    Totals after = SamplesOf(c.function, c.size);
    EXPECT_EQ(after.inuse_objects, before.inuse_objects);
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(heap_test::AllocateAligned()) % 64, 0u);
}

TEST_F(HeapProfileTest, RateZeroRecordsNothing) {
  // This overrides the rate of 1 from SetUp, and TearDown puts the default back.
  platform::SetAllocationSampleRate(0);
  Totals before = SamplesOf("AllocateKnownBlock", heap_test::kKnownSize);
  delete[] heap_test::AllocateKnownBlock();
  Totals after = SamplesOf("AllocateKnownBlock", heap_test::kKnownSize);
  EXPECT_EQ(after.alloc_objects, before.alloc_objects);
}

// The function stays out of line so that its name is in the stack of the blocks.
__attribute__((noinline)) void AllocateManySmall(std::vector<char*>& blocks, int count,
                                                 size_t size) {
  for (int i = 0; i < count; ++i) blocks.push_back(new char[size]);
}

// Sampling one allocation per 4 KiB on average, the profile's figures are estimates of the
// unsampled totals: 20000 blocks of 512 bytes come to about 10 MB (about 2500 samples, so
// a 10% band is many standard deviations wide).
TEST_F(HeapProfileTest, SampledFiguresEstimateTheTotals) {
  constexpr int kCount = 20000;
  constexpr size_t kSize = 512;
  std::vector<char*> blocks;
  // Without the reserve, the vector would grow inside AllocateManySmall. One that doubles its
  // capacity passes through 64 pointers, 512 bytes at 8 bytes each, and that would be counted as
  // one of the blocks.
  blocks.reserve(kCount);
  platform::SetAllocationSampleRate(4096);
  Totals before = SamplesOf("AllocateManySmall", kSize);
  AllocateManySmall(blocks, kCount, kSize);
  Totals after = SamplesOf("AllocateManySmall", kSize);
  for (char* b : blocks) delete[] b;
  double objects = static_cast<double>(after.alloc_objects - before.alloc_objects);
  double bytes = static_cast<double>(after.alloc_space - before.alloc_space);
  // The band is 18000 to 22000 objects, and 9,216,000 to 11,264,000 bytes on the next line.
  EXPECT_NEAR(objects, kCount, kCount * 0.1);
  EXPECT_NEAR(bytes, kCount * kSize, kCount * kSize * 0.1);
  Totals freed = SamplesOf("AllocateManySmall", kSize);
  // This is exact although the figures are estimates: once all blocks are deleted, each sampled
  // one has to take back just what it added.
  EXPECT_EQ(freed.inuse_objects, before.inuse_objects);
}

TEST_F(HeapProfileTest, FiguresFollowLiveBlocks) {
  // These figures cover the whole process, not one function. At rate 1 an allocation made by a
  // failing check would count as well, so the three snapshots are taken with nothing but the
  // block's own new and delete between them, and compared afterwards.
  platform::HeapFigures before = platform::SampledHeapFigures();
  char* block = heap_test::AllocateKnownBlock();
  platform::HeapFigures live = platform::SampledHeapFigures();
  delete[] block;
  platform::HeapFigures after = platform::SampledHeapFigures();
  EXPECT_EQ(live.alloc_objects - before.alloc_objects, 1);
  EXPECT_EQ(live.inuse_objects - before.inuse_objects, 1);
  EXPECT_EQ(live.inuse_bytes - before.inuse_bytes, int64_t{heap_test::kKnownSize});
  EXPECT_EQ(after.inuse_bytes, before.inuse_bytes);
  EXPECT_EQ(after.alloc_bytes, live.alloc_bytes);
}

}  // namespace
