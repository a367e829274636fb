#pragma once

// The x64 unwind data of a Windows image's functions, which the stack walk reads before it
// lets the system's unwinder read a frame. Pure and OS-free, so that every build tests it.

#include <cstdint>

namespace platform::internal {

// A function's entry in an image's table of unwind data, laid out as the image holds it:
// offsets from the image's base.
struct UnwindEntry {
  uint32_t begin = 0;
  uint32_t end = 0;
  uint32_t unwind_data = 0;
};

// The unwind data of one function: a header, then its unwind codes in slots of two bytes
// (each the code's offset in the prologue, then its operation in the low four bits and its
// operation's own number in the high four), then, for a chained entry, the entry it goes on
// with.
struct UnwindInfo {
  uint8_t version_and_flags;  // the version in the low three bits
  uint8_t prolog_size;
  uint8_t code_count;
  uint8_t frame_register_and_offset;  // the register in the low four bits
  uint16_t slots[1];
};

// The flag of an entry whose data goes on with another entry's.
inline constexpr int kChainInfo = 4;

// The operations of unwind codes.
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

// How many slots an unwind code takes with its operand; 0 for a code this walk does not
// know. The epilogue codes of version 2 take two and say nothing about the frame.
int CodeSlots(int version, int op, int op_info);

// How far above its base (the stack pointer, or the frame register less its offset) the
// unwinding of the function at `entry` of the image at `image` may read, chained entries
// included; 0 when its data holds a code this walk does not know, which ends the walk
// rather than guess.
//   push rbx; sub rsp, 0x20  -> 0x30 (the push, the allocation, the return address)
uint64_t UnwindReadExtent(const uint8_t* image, const UnwindEntry* entry);

}  // namespace platform::internal
