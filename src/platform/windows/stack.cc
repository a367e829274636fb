#include "platform/stack.h"

#include <windows.h>

#include "platform/windows/unwind.h"

namespace platform {

// The executable's code carries unwind tables (GCC emits them for every function on
// Windows), and its frame pointer, when kept, need not point at the saved one: the tables,
// not the frame-pointer chain, are what a walk follows here.
__attribute__((noinline)) int CaptureStack(uintptr_t* pcs, int max, int skip) {
  if (max <= 0) return 0;
  void* frames[kMaxStackDepth + 8];
  int want = max < kMaxStackDepth ? max : kMaxStackDepth;
  USHORT n = RtlCaptureStackBackTrace(static_cast<DWORD>(skip + 1), static_cast<DWORD>(want),
                                      frames, nullptr);
  // The walk may go on past the thread's first frame into whatever the stack holds there.
  int depth = 0;
  while (depth < n && frames[depth] != nullptr) {
    pcs[depth] = reinterpret_cast<uintptr_t>(frames[depth]);
    ++depth;
  }
  return depth;
}

// A thread is walked from its suspended context by another thread, never from inside its
// own walk, so there is no interrupted walk to hand a request to: `finish` goes unused.
int CaptureStackFromContext(const void* context, uintptr_t* pcs, int max, StackFinish, void*) {
  CONTEXT copy = *static_cast<const CONTEXT*>(context);
  return internal::WalkContext(copy, pcs, max);
}

// The system's unwinder needs no set-up of its own.
void PrepareStackCapture() {}

}  // namespace platform
