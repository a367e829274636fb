#include "platform/windows/unwind.h"

namespace platform::internal {

int WalkContext(CONTEXT& context, uintptr_t* pcs, int max) {
  int n = 0;
  while (n < max) {
    uintptr_t pc = context.Rip;
    if (pc == 0) break;
    pcs[n++] = pc;
    uintptr_t sp_before = context.Rsp;
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(pc, &image_base, nullptr);
    if (entry != nullptr) {
      void* handler_data = nullptr;
      DWORD64 establisher = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, pc, entry, &context, &handler_data,
                       &establisher, nullptr);
    } else {
      // A leaf without a table entry: its return address is on top of the stack.
      if (context.Rsp == 0 || context.Rsp % sizeof(uintptr_t) != 0) break;
      context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
      context.Rsp += sizeof(uintptr_t);
    }
    // The stack only grows downwards: a walk that does not move up is lost.
    if (context.Rsp <= sp_before) break;
  }
  return n;
}

}  // namespace platform::internal
