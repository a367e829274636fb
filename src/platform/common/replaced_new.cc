// The replaceable allocation functions of the whole program, each allocation offered to the
// allocation sampler. Linked into every program of the platform library as a whole archive:
// as an ordinary archive member it would lose to the C++ library's own operator new
// whenever nothing else pulled it in first.

#include <cstddef>
#include <new>

#include "platform/common/heap_sampling.h"
#include "platform/common/runtime_internal.h"

namespace platform::internal {
namespace {

// Inlined into each operator new, whose frame is then the only one between the allocating
// function and SampleAllocation: the walk there drops exactly two frames.
__attribute__((always_inline)) inline void* Allocate(size_t size, size_t alignment, bool nothrow) {
  for (;;) {
    void* block = RawAllocate(size, alignment);
    if (block != nullptr) [[likely]] {
      if (ShouldSampleAllocation(size)) [[unlikely]] {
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
  RawFree(block);
}

constexpr size_t kPlain = alignof(std::max_align_t);

}  // namespace
}  // namespace platform::internal

using platform::internal::Allocate;
using platform::internal::kPlain;
using platform::internal::Release;

// The forms of operator new have identical bodies, which a compiler may fold into one
// calling another: that would put an extra frame between the allocating function and the
// sampler, so each keeps a body of its own.
#if defined(__GNUC__) && !defined(__clang__)
#define PLATFORM_OWN_BODY __attribute__((noipa))
#else
#define PLATFORM_OWN_BODY
#endif

PLATFORM_OWN_BODY void* operator new(size_t size) { return Allocate(size, kPlain, false); }
PLATFORM_OWN_BODY void* operator new[](size_t size) { return Allocate(size, kPlain, false); }
PLATFORM_OWN_BODY void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain, true);
}
PLATFORM_OWN_BODY void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain, true);
}
PLATFORM_OWN_BODY void* operator new(size_t size, std::align_val_t align) {
  return Allocate(size, static_cast<size_t>(align), false);
}
PLATFORM_OWN_BODY void* operator new[](size_t size, std::align_val_t align) {
  return Allocate(size, static_cast<size_t>(align), false);
}
PLATFORM_OWN_BODY void* operator new(size_t size, std::align_val_t align,
                                     const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<size_t>(align), true);
}
PLATFORM_OWN_BODY void* operator new[](size_t size, std::align_val_t align,
                                       const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<size_t>(align), true);
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  Release(block);
}
