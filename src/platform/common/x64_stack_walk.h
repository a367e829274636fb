#pragma once

// The walk of an x64 Windows thread's stack from its registers and a copy of its stack, by the
// unwind tables of the modules that hold its code. It asks the system for nothing: the
// sampler copies a suspended thread's stack, resumes the thread and walks the copy here, so
// nothing the walk does can wait on a lock that the suspended thread holds. Pure and OS-free,
// so that every build tests it with fixtures.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/common/x64_unwind_data.h"

namespace platform::internal {

// The general registers, rax to r15 in encoding order (rsp is regs[4]), and the instruction
// pointer.
struct X64Registers {
  uint64_t regs[16] = {};
  uint64_t rip = 0;
  uint64_t& rsp() { return regs[4]; }
};

// The bytes of a stack from `address` up: what the walk may read of it.
struct StackCopy {
  uintptr_t address = 0;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

// A module's image as the walk reads it: loaded at `base`, its bytes (the image itself in the
// process, a fixture in a test) of which `size` may be read, and its table of unwind
// entries, sorted by their start as the image holds it.
struct CodeModule {
  uintptr_t base = 0;
  const uint8_t* image = nullptr;
  size_t size = 0;
  std::span<const UnwindEntry> entries;
};

// Walks from `start` innermost first: pcs[0] is the instruction pointer, the rest return
// addresses. `modules` is sorted by base. A function with an entry is unwound by its codes
// (only those its prologue has run, when the instruction pointer is inside it), or by
// replaying its epilogue when it stands in one; code of a module without an entry (a leaf
// that keeps no frame) returns through the word on top of the stack. The walk ends at code
// that no module of `modules` holds (stored, then the end), where it would read outside the
// copy, meets an unwind code it does not know, or would not move up the stack. Returns how
// many it stored.
//   rip inside a function with "push rbx; sub rsp, 0x20", copy holding its frame and its
//   caller's, whose caller is a leaf at the copy's end -> 3
int WalkStackCopy(const X64Registers& start, const StackCopy& stack,
                  std::span<const CodeModule> modules, uintptr_t* pcs, int max);

}  // namespace platform::internal
