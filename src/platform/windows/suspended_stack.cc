#include "platform/windows/suspended_stack.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/common/x64_stack_walk.h"

namespace platform::internal {
namespace {

// The stack from `sp` up to the bound or the stack's base, into `buffer`; nothing when `sp`
// is not on the thread's own stack (its committed part, which the block's limit bounds).
StackCopy CopyStack(const NT_TIB& tib, uintptr_t sp, uint8_t* buffer) {
  auto low = reinterpret_cast<uintptr_t>(tib.StackLimit);
  auto high = reinterpret_cast<uintptr_t>(tib.StackBase);
  if (sp < low || sp >= high) return {};
  size_t size = std::min<size_t>(high - sp, kStackCopyBytes);
  std::memcpy(buffer, reinterpret_cast<const void*>(sp), size);
  return {sp, buffer, size};
}

}  // namespace

int SuspendedStack(int slot, const ThreadLoan& thread, const CodeModules& code, uint8_t* buffer,
                   uintptr_t* pcs, int max) {
  if (SuspendThread(thread.handle) == static_cast<DWORD>(-1)) return -1;
  CONTEXT context;
  context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
  StackCopy copy;
  // The registers are read first: they wait until the thread has really stopped. A thread
  // that has begun to end may have lost its stack by the time it is read.
  bool read = GetThreadContext(thread.handle, &context) && ThreadStillLive(slot);
  if (read) copy = CopyStack(*thread.tib, context.Rsp, buffer);
  ResumeThread(thread.handle);
  if (!read) return -1;
  if (copy.size == 0) return 0;
  X64Registers registers;
  std::memcpy(registers.regs, &context.Rax, sizeof(registers.regs));
  registers.rip = context.Rip;
  return WalkStackCopy(registers, copy, code.modules(), pcs, max);
}

}  // namespace platform::internal
