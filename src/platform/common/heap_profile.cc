// The allocation sampler: the process's operator new and delete family, each allocation
// counted against a per-thread byte budget drawn from an exponential distribution, so that
// on average one allocation per `rate` bytes is sampled with its call stack. Sampled blocks
// stay in a table until their delete, which is how in-use figures come about.
//
// Everything here runs inside operator new and delete, so none of it may allocate through
// them: the tables live in memory from the system allocator, and a thread that is inside
// the sampler never samples again.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/common/runtime_internal.h"
#include "platform/common/stack_profile.h"
#include "platform/profiles.h"
#include "platform/stack.h"

namespace platform {
namespace {

constinit std::atomic<int64_t> g_rate{kDefaultAllocationSampleRate};
// Bumped by every rate change, so that each thread draws a fresh budget for the new rate.
constinit std::atomic<uint32_t> g_rate_epoch{1};

struct ThreadSampler {
  int64_t budget = 0;  // bytes left before the next sample
  uint64_t random = 0;
  uint32_t epoch = 0;
  bool inside = false;
};
__attribute__((tls_model("initial-exec"))) constinit thread_local ThreadSampler t_sampler;

uint64_t NextRandom(ThreadSampler& t) {
  if (t.random == 0) {
    t.random = reinterpret_cast<uintptr_t>(&t) * 0x9e3779b97f4a7c15u ^
               static_cast<uint64_t>(internal::MonotonicNanos());
    if (t.random == 0) t.random = 1;
  }
  // xorshift64*
  t.random ^= t.random >> 12;
  t.random ^= t.random << 25;
  t.random ^= t.random >> 27;
  return t.random * 0x2545f4914f6cdd1du;
}

// Bytes until the next sample: exponentially distributed with mean `rate`, which makes
// the chance of sampling an allocation of n bytes 1 - exp(-n / rate).
int64_t DrawBudget(ThreadSampler& t, int64_t rate) {
  if (rate == 1) return 0;
  double u = static_cast<double>(NextRandom(t) >> 11) * 0x1p-53;  // [0, 1)
  double bytes = -std::log1p(-u) * static_cast<double>(rate);
  return static_cast<int64_t>(std::min(bytes, 0x1p40)) + 1;
}

inline bool ShouldSample(size_t size) {
  int64_t rate = g_rate.load(std::memory_order_relaxed);
  if (rate <= 0) return false;
  ThreadSampler& t = t_sampler;
  if (t.inside) return false;
  uint32_t epoch = g_rate_epoch.load(std::memory_order_relaxed);
  if (t.epoch != epoch) {
    t.epoch = epoch;
    t.budget = DrawBudget(t, rate);
  }
  t.budget -= static_cast<int64_t>(size == 0 ? 1 : size);
  if (t.budget > 0) return false;
  t.budget = DrawBudget(t, rate);
  return true;
}

struct HeapBucket {
  uint64_t hash;
  size_t size;
  int64_t rate;  // the rate in force when the allocations were sampled
  int depth;
  uintptr_t pcs[kMaxStackDepth];
  int64_t allocs;
  int64_t frees;
};

struct LiveBlock {
  uintptr_t address;  // 0: free slot
  uint32_t bucket;
};

// Counts of sampled live blocks per address hash: a delete whose counter is zero skips the
// lock. Counters rather than bits, so that a release can undo its own mark.
constexpr int kFilterBits = 16;

#if defined(_WIN32)
// The thread library of the Windows build has no constant initializer for std::mutex. The
// sampler's lock is held for a table update only, so waiting by yielding costs little.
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
#else
using TableMutex = std::mutex;
#endif
constinit std::atomic<uint32_t> g_live_filter[1 << kFilterBits] = {};
constinit std::atomic<int64_t> g_live_count{0};

size_t AddressHash(uintptr_t address) { return (address >> 4) * 0x9e3779b97f4a7c15u; }

// The sampled buckets and live blocks, open-addressed tables in system-allocator memory.
class HeapTables {
 public:
  // Under mu().
  void RecordAllocation(uintptr_t address, size_t size, int64_t rate, const uintptr_t* pcs,
                        int depth) {
    uint32_t bucket = FindOrAddBucket(size, rate, pcs, depth);
    if (bucket == UINT32_MAX) return;
    if (!InsertLive(address, bucket)) return;
    buckets_[bucket].allocs++;
    g_live_filter[AddressHash(address) >> (64 - kFilterBits)].fetch_add(1);
    g_live_count.fetch_add(1);
  }

  // Under mu().
  void RecordRelease(uintptr_t address) {
    uint32_t bucket;
    if (!RemoveLive(address, &bucket)) return;
    buckets_[bucket].frees++;
    g_live_filter[AddressHash(address) >> (64 - kFilterBits)].fetch_sub(1);
    g_live_count.fetch_sub(1);
  }

  // Under mu(): a copy in system-allocator memory (free it with RawFree), so that the
  // caller can build a profile after releasing the lock.
  HeapBucket* Snapshot(size_t* count) {
    *count = bucket_count_;
    if (bucket_count_ == 0) return nullptr;
    auto* copy = static_cast<HeapBucket*>(
        internal::RawAllocate(bucket_count_ * sizeof(HeapBucket), alignof(HeapBucket)));
    if (copy == nullptr) {
      *count = 0;
      return nullptr;
    }
    std::memcpy(copy, buckets_, bucket_count_ * sizeof(HeapBucket));
    return copy;
  }

  TableMutex& mu() { return mu_; }

 private:
  static uint64_t BucketHash(size_t size, int64_t rate, const uintptr_t* pcs, int depth) {
    uint64_t h = 0xcbf29ce484222325u ^ size ^ (static_cast<uint64_t>(rate) << 32);
    for (int i = 0; i < depth; ++i) h = (h ^ pcs[i]) * 0x100000001b3u;
    return h;
  }

  uint32_t FindOrAddBucket(size_t size, int64_t rate, const uintptr_t* pcs, int depth) {
    uint64_t hash = BucketHash(size, rate, pcs, depth);
    if (index_cap_ == 0 || (bucket_count_ + 1) * 2 > index_cap_) {
      if (!GrowIndex()) return UINT32_MAX;
    }
    size_t mask = index_cap_ - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      uint32_t slot = index_[i];
      if (slot == 0) {
        if (bucket_count_ == bucket_cap_ && !GrowBuckets()) return UINT32_MAX;
        HeapBucket& b = buckets_[bucket_count_];
        b = HeapBucket{hash, size, rate, depth, {}, 0, 0};
        std::memcpy(b.pcs, pcs, sizeof(uintptr_t) * static_cast<size_t>(depth));
        index_[i] = static_cast<uint32_t>(++bucket_count_);
        return index_[i] - 1;
      }
      const HeapBucket& b = buckets_[slot - 1];
      if (b.hash == hash && b.size == size && b.rate == rate && b.depth == depth &&
          std::memcmp(b.pcs, pcs, sizeof(uintptr_t) * static_cast<size_t>(depth)) == 0) {
        return slot - 1;
      }
    }
  }

  bool GrowBuckets() {
    size_t cap = bucket_cap_ == 0 ? 256 : bucket_cap_ * 2;
    void* grown = std::realloc(buckets_, cap * sizeof(HeapBucket));
    if (grown == nullptr) return false;
    buckets_ = static_cast<HeapBucket*>(grown);
    bucket_cap_ = cap;
    return true;
  }

  bool GrowIndex() {
    size_t cap = index_cap_ == 0 ? 512 : index_cap_ * 2;
    auto* index = static_cast<uint32_t*>(std::calloc(cap, sizeof(uint32_t)));
    if (index == nullptr) return false;
    for (size_t b = 0; b < bucket_count_; ++b) {
      size_t i = buckets_[b].hash & (cap - 1);
      while (index[i] != 0) i = (i + 1) & (cap - 1);
      index[i] = static_cast<uint32_t>(b + 1);
    }
    std::free(index_);
    index_ = index;
    index_cap_ = cap;
    return true;
  }

  size_t LiveHome(uintptr_t address) const { return AddressHash(address) & (live_cap_ - 1); }

  bool InsertLive(uintptr_t address, uint32_t bucket) {
    if ((live_count_ + 1) * 2 > live_cap_) {
      size_t cap = live_cap_ == 0 ? 1024 : live_cap_ * 2;
      auto* table = static_cast<LiveBlock*>(std::calloc(cap, sizeof(LiveBlock)));
      if (table == nullptr) return false;
      LiveBlock* old = live_;
      size_t old_cap = live_cap_;
      live_ = table;
      live_cap_ = cap;
      for (size_t i = 0; i < old_cap; ++i) {
        if (old[i].address != 0) Place(old[i]);
      }
      std::free(old);
    }
    Place({address, bucket});
    ++live_count_;
    return true;
  }

  void Place(LiveBlock block) {
    size_t mask = live_cap_ - 1;
    size_t i = LiveHome(block.address);
    while (live_[i].address != 0) i = (i + 1) & mask;
    live_[i] = block;
  }

  // Linear probing with backward-shift deletion: no tombstones to clean up.
  bool RemoveLive(uintptr_t address, uint32_t* bucket) {
    if (live_cap_ == 0) return false;
    size_t mask = live_cap_ - 1;
    size_t i = LiveHome(address);
    while (live_[i].address != address) {
      if (live_[i].address == 0) return false;
      i = (i + 1) & mask;
    }
    *bucket = live_[i].bucket;
    for (size_t j = (i + 1) & mask; live_[j].address != 0; j = (j + 1) & mask) {
      size_t home = LiveHome(live_[j].address);
      // Move j into the hole at i unless j's home lies cyclically within (i, j].
      bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (!stays) {
        live_[i] = live_[j];
        i = j;
      }
    }
    live_[i].address = 0;
    --live_count_;
    return true;
  }

  TableMutex mu_;
  HeapBucket* buckets_ = nullptr;
  size_t bucket_count_ = 0;
  size_t bucket_cap_ = 0;
  uint32_t* index_ = nullptr;  // bucket number + 1, 0 when free
  size_t index_cap_ = 0;
  LiveBlock* live_ = nullptr;
  size_t live_count_ = 0;
  size_t live_cap_ = 0;
};

// Constant-initialized, so that allocations made before any constructor ran find it ready.
constinit HeapTables g_tables;

HeapTables& Tables() { return g_tables; }

// Called from operator new only, so its caller's caller is the allocating function.
__attribute__((noinline)) void SampleAllocation(void* block, size_t size) {
  ThreadSampler& t = t_sampler;
  t.inside = true;
  uintptr_t pcs[kMaxStackDepth];
  int depth = CaptureStack(pcs, kMaxStackDepth, 2);
  int64_t rate = g_rate.load(std::memory_order_relaxed);
  HeapTables& tables = Tables();
  {
    std::lock_guard lock(tables.mu());
    tables.RecordAllocation(reinterpret_cast<uintptr_t>(block), size, rate, pcs, depth);
  }
  t.inside = false;
}

__attribute__((noinline)) void ReleaseSampled(uintptr_t address) {
  HeapTables& tables = Tables();
  std::lock_guard lock(tables.mu());
  tables.RecordRelease(address);
}

inline void NoteRelease(void* block) {
  if (block == nullptr || g_live_count.load(std::memory_order_relaxed) == 0) return;
  auto address = reinterpret_cast<uintptr_t>(block);
  if (g_live_filter[AddressHash(address) >> (64 - kFilterBits)].load() == 0) return;
  ReleaseSampled(address);
}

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
    std::lock_guard lock(Tables().mu());
    buckets_ = Tables().Snapshot(&count_);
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

// Inlined into each operator new, whose frame is then the only one between the allocating
// function and SampleAllocation: the walk there drops exactly two frames.
__attribute__((always_inline)) inline void* Allocate(size_t size, size_t alignment, bool nothrow) {
  for (;;) {
    void* block = internal::RawAllocate(size, alignment);
    if (block != nullptr) [[likely]] {
      if (ShouldSample(size)) [[unlikely]] {
        SampleAllocation(block, size);
      }
      return block;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      if (nothrow) return nullptr;
      throw std::bad_alloc();
    }
    if (nothrow) {
      try {
        handler();
      } catch (...) {
        return nullptr;
      }
    } else {
      handler();
    }
  }
}

inline void Release(void* block) {
  NoteRelease(block);
  internal::RawFree(block);
}

constexpr size_t kPlain = alignof(std::max_align_t);

}  // namespace

void SetAllocationSampleRate(int64_t bytes) {
  g_rate.store(bytes, std::memory_order_relaxed);
  g_rate_epoch.fetch_add(1, std::memory_order_relaxed);
}

void ForceGc() {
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

namespace internal {

std::string EncodeAllocsProfile() {
  BucketSnapshot buckets;
  pprof::StackProfile profile(ExecutableModules());
  pprof::ProfileBuilder& b = profile.builder();
  b.AddSampleType("alloc_objects", "count");
  b.AddSampleType("alloc_space", "bytes");
  b.AddSampleType("inuse_objects", "count");
  b.AddSampleType("inuse_space", "bytes");
  b.SetPeriod("space", "bytes", g_rate.load(std::memory_order_relaxed));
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
}  // namespace platform

// The replaceable allocation functions of the whole program.

// The forms of operator new have identical bodies, which a compiler may fold into one
// calling another: that would put an extra frame between the allocating function and the
// sampler, so each keeps a body of its own.
#if defined(__GNUC__) && !defined(__clang__)
#define PLATFORM_OWN_BODY __attribute__((noipa))
#else
#define PLATFORM_OWN_BODY
#endif

PLATFORM_OWN_BODY void* operator new(size_t size) {
  return platform::Allocate(size, platform::kPlain, false);
}
PLATFORM_OWN_BODY void* operator new[](size_t size) {
  return platform::Allocate(size, platform::kPlain, false);
}
PLATFORM_OWN_BODY void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return platform::Allocate(size, platform::kPlain, true);
}
PLATFORM_OWN_BODY void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return platform::Allocate(size, platform::kPlain, true);
}
PLATFORM_OWN_BODY void* operator new(size_t size, std::align_val_t align) {
  return platform::Allocate(size, static_cast<size_t>(align), false);
}
PLATFORM_OWN_BODY void* operator new[](size_t size, std::align_val_t align) {
  return platform::Allocate(size, static_cast<size_t>(align), false);
}
PLATFORM_OWN_BODY void* operator new(size_t size, std::align_val_t align,
                                     const std::nothrow_t&) noexcept {
  return platform::Allocate(size, static_cast<size_t>(align), true);
}
PLATFORM_OWN_BODY void* operator new[](size_t size, std::align_val_t align,
                                       const std::nothrow_t&) noexcept {
  return platform::Allocate(size, static_cast<size_t>(align), true);
}

void operator delete(void* block) noexcept { platform::Release(block); }
void operator delete[](void* block) noexcept { platform::Release(block); }
void operator delete(void* block, size_t) noexcept { platform::Release(block); }
void operator delete[](void* block, size_t) noexcept { platform::Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { platform::Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { platform::Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { platform::Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { platform::Release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { platform::Release(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { platform::Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  platform::Release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  platform::Release(block);
}
