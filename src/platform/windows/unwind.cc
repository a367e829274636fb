#include "platform/windows/unwind.h"

#include <algorithm>

#include "platform/common/x64_epilogue.h"
#include "platform/common/x64_unwind_data.h"

namespace platform::internal {
namespace {

// The image's table entries are read as the OS-free reader lays them out.
static_assert(sizeof(UnwindEntry) == sizeof(RUNTIME_FUNCTION));

// The committed part of a stack, [low, high): what a walk may read.
struct StackBounds {
  uintptr_t low = 0;
  uintptr_t high = 0;
};

// The run of committed, readable pages that holds `sp`: for a thread's stack, from its
// guard page up to its base. Found from the address alone, so any context can be walked.
StackBounds BoundsAround(uintptr_t sp) {
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(reinterpret_cast<const void*>(sp), &region, sizeof(region)) == 0) return {};
  constexpr DWORD kReadable = PAGE_READWRITE | PAGE_READONLY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_WRITECOPY;
  if (region.State != MEM_COMMIT || (region.Protect & kReadable) == 0 ||
      (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
    return {};
  }
  auto low = reinterpret_cast<uintptr_t>(region.BaseAddress);
  return {low, low + region.RegionSize};
}

// The general registers of `context`, Rax to R15 in encoding order.
DWORD64* Registers(CONTEXT& context) { return &context.Rax; }

// The register that RtlVirtualUnwind takes as the frame's base past the prologue.
uintptr_t FrameBase(CONTEXT& context, DWORD64 image_base, const RUNTIME_FUNCTION* entry,
                    uintptr_t pc) {
  const auto* info = reinterpret_cast<const UnwindInfo*>(image_base + entry->UnwindData);
  int reg = info->frame_register_and_offset & 0xf;
  if (reg == 0 || pc - (image_base + entry->BeginAddress) < info->prolog_size) {
    return context.Rsp;
  }
  return Registers(context)[reg] -
         16 * static_cast<uintptr_t>(info->frame_register_and_offset >> 4);
}

bool Within(const StackBounds& stack, uintptr_t at, uint64_t extent) {
  return at >= stack.low && at < stack.high && extent <= stack.high - at;
}

// An epilogue at `pc` (a stack-pointer adjustment, pops, then a return or a jump out of the
// function) is replayed here rather than by the system's unwinder, for two reasons. The
// frame register's value is no longer the frame's once the epilogue has begun, so the bounds
// check of the unwinder's reads cannot rely on it. And the unwinder knows an epilogue only
// when it ends in a return or a jump within the function, while GCC ends one with a jump to
// another function when the last call is a tail call: the unwinder would take the half-undone
// frame for the whole one. True when it was replayed, with `context` at the caller.
bool UnwindEpilogue(CONTEXT& context, const StackBounds& stack, DWORD64 image_base,
                    const RUNTIME_FUNCTION* entry, uintptr_t pc) {
  Epilogue e;
  if (!DecodeEpilogue(reinterpret_cast<const uint8_t*>(pc),
                      reinterpret_cast<const uint8_t*>(image_base + entry->BeginAddress),
                      reinterpret_cast<const uint8_t*>(image_base + entry->EndAddress), &e)) {
    return false;
  }
  uintptr_t sp = context.Rsp + static_cast<uintptr_t>(e.stack_adjustment);
  if (!Within(stack, sp, (static_cast<uint64_t>(e.pops) + 1) * sizeof(uintptr_t))) return false;
  DWORD64* regs = Registers(context);
  for (int i = 0; i < e.pops; ++i) {
    regs[e.popped[i]] = *reinterpret_cast<const DWORD64*>(sp);
    sp += sizeof(uintptr_t);
  }
  context.Rip = *reinterpret_cast<const DWORD64*>(sp);
  context.Rsp = sp + sizeof(uintptr_t);
  return true;
}

}  // namespace

int WalkContext(CONTEXT& context, uintptr_t* pcs, int max) {
  const StackBounds stack = BoundsAround(context.Rsp);
  int n = 0;
  while (n < max) {
    uintptr_t pc = context.Rip;
    if (pc == 0) break;
    pcs[n++] = pc;
    uintptr_t sp_before = context.Rsp;
    if (sp_before % sizeof(uintptr_t) != 0) break;
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(pc, &image_base, nullptr);
    if (entry != nullptr) {
      if (!UnwindEpilogue(context, stack, image_base, entry, pc)) {
        uint64_t extent = UnwindReadExtent(reinterpret_cast<const uint8_t*>(image_base),
                                           reinterpret_cast<const UnwindEntry*>(entry));
        if (extent == 0 || !Within(stack, context.Rsp, extent) ||
            !Within(stack, FrameBase(context, image_base, entry, pc), extent)) {
          break;
        }
        void* handler_data = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, pc, entry, &context, &handler_data,
                         &establisher, nullptr);
      }
    } else {
      // A leaf without a table entry: its return address is on top of the stack.
      if (!Within(stack, context.Rsp, sizeof(uintptr_t))) break;
      context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
      context.Rsp += sizeof(uintptr_t);
    }
    // The stack only grows downwards: a walk that does not move up is lost.
    if (context.Rsp <= sp_before) break;
  }
  return n;
}

}  // namespace platform::internal
