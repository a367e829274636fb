#include "platform/common/x64_unwind_data.h"

#include <algorithm>

namespace platform::internal {
namespace {

uint32_t Slot32(const uint16_t* slots, int at) {
  return static_cast<uint32_t>(slots[at]) | static_cast<uint32_t>(slots[at + 1]) << 16;
}

}  // namespace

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

uint64_t UnwindReadExtent(const uint8_t* image, const UnwindEntry* entry) {
  uint64_t frame = 0;  // pushes and allocations
  uint64_t reads = 0;  // the end of the farthest saved register
  for (int chained = 0; entry != nullptr && chained < 32; ++chained) {
    const auto* info = reinterpret_cast<const UnwindInfo*>(image + entry->unwind_data);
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
    if (flags & kChainInfo) {
      int aligned = (count + 1) & ~1;
      entry = reinterpret_cast<const UnwindEntry*>(&slots[aligned]);
    }
  }
  // The return address lies above the whole frame.
  return std::max(frame + 8, reads);
}

}  // namespace platform::internal
