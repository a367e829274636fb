#include <malloc.h>
#include <windows.h>

#include <cstdlib>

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

}  // namespace platform::internal
