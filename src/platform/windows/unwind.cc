#include "platform/windows/unwind.h"

#include <algorithm>

#include "platform/common/x64_epilogue.h"

namespace platform::internal {
namespace {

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

// The x64 unwind data of one function: a header, then its unwind codes in slots of two bytes.
struct UnwindInfo {
  uint8_t version_and_flags;
  uint8_t prolog_size;
  uint8_t code_count;
  uint8_t frame_register_and_offset;
  uint16_t slots[1];
};

enum UnwindOp : uint8_t {
  kPushNonvol = 0,
  kAllocLarge = 1,
  kAllocSmall = 2,
  kSetFramePointer = 3,
  kSaveNonvol = 4,
  kSaveNonvolFar = 5,
  kEpilogue = 6,
  kSaveXmm128 = 8,
  kSaveXmm128Far = 9,
  kPushMachineFrame = 10,
};

uint32_t Slot32(const uint16_t* slots, int at) {
  return static_cast<uint32_t>(slots[at]) | static_cast<uint32_t>(slots[at + 1]) << 16;
}

// How many slots an unwind code takes with its operand; 0 for a code this walk does not
// know. The epilogue codes of version 2 take two and say nothing about the frame.
int CodeSlots(int version, int op, int op_info) {
  switch (op) {
    case kPushNonvol:
    case kAllocSmall:
    case kSetFramePointer:
    case kPushMachineFrame:
      return 1;
    case kAllocLarge:
      return op_info == 0 ? 2 : 3;
    case kSaveNonvol:
    case kSaveXmm128:
      return 2;
    case kSaveNonvolFar:
    case kSaveXmm128Far:
      return 3;
    case kEpilogue:
      return version == 2 ? 2 : 0;
    default:
      return 0;
  }
}

// How far above its base (the stack pointer, or the frame register less its offset) the
// unwinding of the function at `entry` may read; 0 when its data holds a code this walk
// does not know, which ends the walk rather than guess.
uint64_t ReadExtent(DWORD64 image_base, const RUNTIME_FUNCTION* entry) {
  uint64_t frame = 0;  // pushes and allocations
  uint64_t reads = 0;  // the end of the farthest saved register
  for (int chained = 0; entry != nullptr && chained < 32; ++chained) {
    const auto* info = reinterpret_cast<const UnwindInfo*>(image_base + entry->UnwindData);
    int version = info->version_and_flags & 7;
    int flags = info->version_and_flags >> 3;
    if (version != 1 && version != 2) return 0;
    const uint16_t* slots = info->slots;
    int count = info->code_count;
    for (int i = 0; i < count;) {
      int op = (slots[i] >> 8) & 0xf;
      int op_info = slots[i] >> 12;
      int size = CodeSlots(version, op, op_info);
      if (size == 0 || i + size > count) return 0;
      // A two-slot operand counts in units (8 bytes, 16 for an XMM register), a three-slot
      // one in bytes.
      uint64_t operand = size == 2 ? slots[i + 1] : size == 3 ? Slot32(slots, i + 1) : 0;
      uint64_t unit = size == 2 ? 8 : 1;
      switch (op) {
        case kPushNonvol:
          frame += 8;
          break;
        case kAllocLarge:
          frame += operand * unit;
          break;
        case kAllocSmall:
          frame += static_cast<uint64_t>(op_info) * 8 + 8;
          break;
        case kSaveNonvol:
        case kSaveNonvolFar:
          reads = std::max(reads, operand * unit + 8);
          break;
        case kSaveXmm128:
        case kSaveXmm128Far:
          reads = std::max(reads, operand * unit * (size == 2 ? 2 : 1) + 16);
          break;
        case kPushMachineFrame:
          // The interrupted stack pointer, the last of the frame, lies 24 bytes above the
          // return address, itself 8 above the base when an error code was pushed.
          reads = std::max(reads, frame + (op_info != 0 ? 8 : 0) + 32);
          break;
      }
      i += size;
    }
    entry = nullptr;
    if (flags & UNW_FLAG_CHAININFO) {
      int aligned = (count + 1) & ~1;
      entry = reinterpret_cast<const RUNTIME_FUNCTION*>(&slots[aligned]);
    }
  }
  // The return address lies above the whole frame.
  return std::max(frame + 8, reads);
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
        uint64_t extent = ReadExtent(image_base, entry);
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
