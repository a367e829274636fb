#include <malloc.h>
#include <windows.h>

#include <cstdlib>
#include <new>

#include "platform/common/runtime_internal.h"

namespace platform::internal {

// One allocator for every alignment, so that RawFree need not know how a block was made.
void* RawAllocate(size_t size, size_t alignment) {
  if (size == 0) size = 1;  // every allocation has an address of its own
  if (alignment < alignof(std::max_align_t)) alignment = alignof(std::max_align_t);
  return _aligned_malloc(size, alignment);
}

void RawFree(void* block) { _aligned_free(block); }

void ReleaseFreeMemory() {
  _heapmin();
  HeapCompact(GetProcessHeap(), 0);
}

namespace {

// A heap of the profilers' own, made at its first use and kept for good.
class PrivateHeap : public std::pmr::memory_resource {
 public:
  PrivateHeap() : heap_(HeapCreate(0, 0, 0)) {}

 private:
  void* do_allocate(size_t bytes, size_t alignment) override {
    // The heap's blocks are aligned as the system's allocation alignment, 16 bytes, which
    // is all that the profilers' tables ask for.
    void* block = heap_ != nullptr && alignment <= MEMORY_ALLOCATION_ALIGNMENT
                      ? HeapAlloc(heap_, 0, bytes == 0 ? 1 : bytes)
                      : nullptr;
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  void do_deallocate(void* block, size_t, size_t) override { HeapFree(heap_, 0, block); }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  HANDLE heap_;
};

}  // namespace

std::pmr::memory_resource& ProfilerMemory() {
  static auto* heap = new PrivateHeap;  // never destroyed: a late drain may still use it
  return *heap;
}

}  // namespace platform::internal
