#include <malloc.h>

#include <cstdlib>

#include "platform/common/runtime_internal.h"

namespace platform::internal {

void* RawAllocate(size_t size, size_t alignment) {
  if (size == 0) size = 1;  // every allocation has an address of its own
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  void* block = nullptr;
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void RawFree(void* block) { std::free(block); }

void ReleaseFreeMemory() { malloc_trim(0); }

// The allocator takes no lock that a thread of the run waits for long.
std::pmr::memory_resource& ProfilerMemory() { return *std::pmr::new_delete_resource(); }

}  // namespace platform::internal
