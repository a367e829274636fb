// The allocation profile: the sampled allocations counted per size and call stack, and the
// blocks among them still in use, estimated up to the unsampled totals.
//
// Recording runs inside operator new and delete, so none of it may allocate through them:
// the tables live in memory from the system allocator, and a thread that is inside the
// sampler never samples again.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/common/heap_sampling.h"
#include "platform/common/live_blocks.h"
#include "platform/common/runtime_internal.h"
#include "platform/common/stack_profile.h"
#include "platform/profiles.h"
#include "platform/stack.h"

namespace platform {
namespace internal {

constinit std::atomic<int64_t> g_allocation_rate{kDefaultAllocationSampleRate};
constinit std::atomic<uint32_t> g_allocation_rate_epoch{1};
constinit std::atomic<uint32_t> g_live_filter[1 << kLiveFilterBits] = {};
constinit std::atomic<int64_t> g_live_count{0};

}  // namespace internal

namespace {

using internal::g_allocation_rate;

void* SystemCalloc(size_t count, size_t size) { return std::calloc(count, size); }
void SystemFree(void* block) { std::free(block); }
constexpr internal::TableMemory kSystemMemory{SystemCalloc, SystemFree};

struct HeapBucket {
  uint64_t hash;
  size_t size;
  int64_t rate;  // the rate in force when the allocations were sampled
  int depth;
  uintptr_t pcs[kMaxStackDepth];
  int64_t allocs;
  int64_t frees;
};

// The sampled buckets, found by size, rate and stack through an open-addressed index.
class HeapBuckets {
 public:
  // The bucket's number, UINT32_MAX when memory for it is lacking.
  uint32_t FindOrAdd(size_t size, int64_t rate, const uintptr_t* pcs, int depth) {
    uint64_t hash = Hash(size, rate, pcs, depth);
    if (index_cap_ == 0 || (count_ + 1) * 2 > index_cap_) {
      if (!GrowIndex()) return UINT32_MAX;
    }
    size_t mask = index_cap_ - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      uint32_t slot = index_[i];
      if (slot == 0) {
        if (count_ == cap_ && !GrowBuckets()) return UINT32_MAX;
        HeapBucket& b = buckets_[count_];
        b = HeapBucket{hash, size, rate, depth, {}, 0, 0};
        std::memcpy(b.pcs, pcs, sizeof(uintptr_t) * static_cast<size_t>(depth));
        index_[i] = static_cast<uint32_t>(++count_);
        return index_[i] - 1;
      }
      const HeapBucket& b = buckets_[slot - 1];
      if (b.hash == hash && b.size == size && b.rate == rate && b.depth == depth &&
          std::memcmp(b.pcs, pcs, sizeof(uintptr_t) * static_cast<size_t>(depth)) == 0) {
        return slot - 1;
      }
    }
  }

  HeapBucket& operator[](uint32_t bucket) { return buckets_[bucket]; }

  // A copy in system-allocator memory (free it with RawFree), so that the caller can build
  // a profile after releasing the lock.
  HeapBucket* Copy(size_t* count) const {
    *count = count_;
    if (count_ == 0) return nullptr;
    auto* copy = static_cast<HeapBucket*>(
        internal::RawAllocate(count_ * sizeof(HeapBucket), alignof(HeapBucket)));
    if (copy == nullptr) {
      *count = 0;
      return nullptr;
    }
    std::memcpy(copy, buckets_, count_ * sizeof(HeapBucket));
    return copy;
  }

 private:
  static uint64_t Hash(size_t size, int64_t rate, const uintptr_t* pcs, int depth) {
    uint64_t h = 0xcbf29ce484222325u ^ size ^ (static_cast<uint64_t>(rate) << 32);
    for (int i = 0; i < depth; ++i) h = (h ^ pcs[i]) * 0x100000001b3u;
    return h;
  }

  bool GrowBuckets() {
    size_t cap = cap_ == 0 ? 256 : cap_ * 2;
    void* grown = std::realloc(buckets_, cap * sizeof(HeapBucket));
    if (grown == nullptr) return false;
    buckets_ = static_cast<HeapBucket*>(grown);
    cap_ = cap;
    return true;
  }

  bool GrowIndex() {
    size_t cap = index_cap_ == 0 ? 512 : index_cap_ * 2;
    auto* index = static_cast<uint32_t*>(std::calloc(cap, sizeof(uint32_t)));
    if (index == nullptr) return false;
    for (size_t b = 0; b < count_; ++b) {
      size_t i = buckets_[b].hash & (cap - 1);
      while (index[i] != 0) i = (i + 1) & (cap - 1);
      index[i] = static_cast<uint32_t>(b + 1);
    }
    std::free(index_);
    index_ = index;
    index_cap_ = cap;
    return true;
  }

  HeapBucket* buckets_ = nullptr;
  size_t count_ = 0;
  size_t cap_ = 0;
  uint32_t* index_ = nullptr;  // bucket number + 1, 0 when free
  size_t index_cap_ = 0;
};

// A lock with a constant initializer on every system (the Windows build's thread library
// has none for std::mutex), so that the first allocation, before any constructor ran, finds
// it ready. It is held for a table update only, so waiting by yielding costs little.
class TableMutex {
 public:
  constexpr TableMutex() = default;
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

// Constant-initialized, so that allocations made before any constructor ran find them
// ready; never destroyed, since deletes go on until the process ends.
struct HeapTables {
  TableMutex mu;
  HeapBuckets buckets;
  internal::LiveBlockTable live{kSystemMemory};
};
constinit HeapTables g_tables;

// The estimate of what a sampled bucket stands for: an allocation of n bytes is sampled
// with probability 1 - exp(-n / rate), so each sampled one counts 1 / that.
HeapFigures Estimate(const HeapBucket& b) {
  double scale = 1.0;
  if (b.rate > 1) {
    double size = static_cast<double>(b.size == 0 ? 1 : b.size);
    scale = 1.0 / -std::expm1(-size / static_cast<double>(b.rate));
  }
  double allocs = static_cast<double>(b.allocs) * scale;
  double live = static_cast<double>(b.allocs - b.frees) * scale;
  double size = static_cast<double>(b.size);
  return {std::llround(allocs), std::llround(allocs * size), std::llround(live),
          std::llround(live * size)};
}

// A copy of the sampled buckets, taken under the lock into system-allocator memory, so that
// a profile can be built from it without holding the lock.
class BucketSnapshot {
 public:
  BucketSnapshot() {
    std::lock_guard lock(g_tables.mu);
    buckets_ = g_tables.buckets.Copy(&count_);
  }
  ~BucketSnapshot() { internal::RawFree(buckets_); }
  BucketSnapshot(const BucketSnapshot&) = delete;
  BucketSnapshot& operator=(const BucketSnapshot&) = delete;

  const HeapBucket* begin() const { return buckets_; }
  const HeapBucket* end() const { return buckets_ + count_; }

 private:
  HeapBucket* buckets_ = nullptr;
  size_t count_ = 0;
};

}  // namespace

namespace internal {

__attribute__((noinline)) void SampleAllocation(void* block, size_t size) {
  // Not nullptr: ShouldSampleAllocation found it.
  AllocationSampler* t = ThreadAllocationSampler();
  t->inside = true;
  uintptr_t pcs[kMaxStackDepth];
  // This function's frame and operator new's.
  int depth = CaptureStack(pcs, kMaxStackDepth, 2);
  int64_t rate = g_allocation_rate.load(std::memory_order_relaxed);
  auto address = reinterpret_cast<uintptr_t>(block);
  {
    std::lock_guard lock(g_tables.mu);
    uint32_t bucket = g_tables.buckets.FindOrAdd(size, rate, pcs, depth);
    if (bucket != UINT32_MAX && g_tables.live.Insert(address, bucket)) {
      g_tables.buckets[bucket].allocs++;
      g_live_filter[LiveFilterSlot(address)].fetch_add(1);
      g_live_count.fetch_add(1);
    }
  }
  t->inside = false;
}

__attribute__((noinline)) void ReleaseSampled(uintptr_t address) {
  std::lock_guard lock(g_tables.mu);
  uint32_t bucket;
  if (!g_tables.live.Remove(address, &bucket)) return;
  g_tables.buckets[bucket].frees++;
  g_live_filter[LiveFilterSlot(address)].fetch_sub(1);
  g_live_count.fetch_sub(1);
}

std::string EncodeAllocsProfile() {
  BucketSnapshot buckets;
  pprof::StackProfile profile(ExecutableModules());
  pprof::ProfileBuilder& b = profile.builder();
  b.AddSampleType("alloc_objects", "count");
  b.AddSampleType("alloc_space", "bytes");
  b.AddSampleType("inuse_objects", "count");
  b.AddSampleType("inuse_space", "bytes");
  // What a run allocated, rather than the little still in use when the profile is written
  // at its end, is what a viewer shows first.
  b.SetDefaultSampleType("alloc_space");
  b.SetPeriod("space", "bytes", g_allocation_rate.load(std::memory_order_relaxed));
  b.SetTime(WallNanos(), 0);
  for (const HeapBucket& bucket : buckets) {
    HeapFigures f = Estimate(bucket);
    profile.AddStack(bucket.pcs, bucket.depth, false,
                     {f.alloc_objects, f.alloc_bytes, f.inuse_objects, f.inuse_bytes},
                     {{"bytes", "", static_cast<int64_t>(bucket.size), "bytes"}});
  }
  return profile.Finish();
}

}  // namespace internal

void SetAllocationSampleRate(int64_t bytes) {
  g_allocation_rate.store(bytes, std::memory_order_relaxed);
  internal::g_allocation_rate_epoch.fetch_add(1, std::memory_order_relaxed);
}

void ReturnFreeMemory() {
  // In-use figures change at every release of a sampled block, so they are current
  // already; what is left is to return the allocator's free memory.
  internal::ReleaseFreeMemory();
}

HeapFigures SampledHeapFigures() {
  HeapFigures total;
  for (const HeapBucket& bucket : BucketSnapshot()) {
    HeapFigures f = Estimate(bucket);
    total.alloc_objects += f.alloc_objects;
    total.alloc_bytes += f.alloc_bytes;
    total.inuse_objects += f.inuse_objects;
    total.inuse_bytes += f.inuse_bytes;
  }
  return total;
}

}  // namespace platform
