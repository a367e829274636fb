/*
 * Matches machine code in one forward pass: each stage checks how many bytes are left before it
 * looks, then moves the cursor past what it matched. The adjustment and the pops may both be
 * absent, so a pc already partway through an epilogue yields just the steps still to run.
 */
#include "platform/common/x64_epilogue.h"

#include <cstring>

namespace platform::internal {
namespace {

// Copied, since the operand may be unaligned; widening keeps the sign, so f0 ff ff ff gives -16.
int64_t Imm32(const uint8_t* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

int64_t Imm8(const uint8_t* at) { return static_cast<int8_t>(*at); }

}  // namespace

bool DecodeEpilogue(const uint8_t* pc, const uint8_t* begin, const uint8_t* end, Epilogue* out) {
  // Zero at or past the end, where the subtraction would wrap to a huge size.
  auto left = [&](const uint8_t* at) { return at < end ? static_cast<size_t>(end - at) : 0; };
  Epilogue e;
  const uint8_t* at = pc;
  if (left(at) >= 7 && at[0] == 0x48 && at[1] == 0x81 && at[2] == 0xc4) {  // add $imm32, %rsp
    e.stack_adjustment = Imm32(at + 3);
    at += 7;
  } else if (left(at) >= 4 && at[0] == 0x48 && at[1] == 0x83 && at[2] == 0xc4) {  // add $imm8
    e.stack_adjustment = Imm8(at + 3);
    at += 4;
  } else if (left(at) >= 5 && at[0] == 0x48 && at[1] == 0x8d && at[2] == 0x64 &&
             at[3] == 0x24) {  // lea disp8(%rsp), %rsp
    e.stack_adjustment = Imm8(at + 4);
    at += 5;
  } else if (left(at) >= 8 && at[0] == 0x48 && at[1] == 0x8d && at[2] == 0xa4 &&
             at[3] == 0x24) {  // lea disp32(%rsp), %rsp
    e.stack_adjustment = Imm32(at + 4);
    at += 8;
  }
  for (;;) {
    bool extended = left(at) >= 2 && at[0] == 0x41 && (at[1] & 0xf8) == 0x58;  // pop %r8-%r15
    if (!extended && !(left(at) >= 1 && (at[0] & 0xf8) == 0x58)) break;
    // A seventeenth pop would write past the array.
    if (e.pops == 16) return false;
    if (extended) ++at;
    // The prefix adds 8 to the low three bits: 41 5c gives 4 + 8 = 12, r12.
    e.popped[e.pops++] = (at[0] & 7) + (extended ? 8 : 0);
    ++at;
  }
  bool ret = left(at) >= 1 && (at[0] == 0xc3 || (left(at) >= 2 && at[0] == 0xf3 && at[1] == 0xc3));
  if (!ret) {
    const uint8_t* target;
    if (left(at) >= 5 && at[0] == 0xe9) {
      // The displacement counts from the end of the jump: e9 05 00 00 00 at offset 10 lands on 20.
      target = at + 5 + Imm32(at + 1);
    } else if (left(at) >= 2 && at[0] == 0xeb) {
      target = at + 2 + Imm8(at + 1);
    } else {
      return false;
    }
    if (target >= begin && target < end) return false;
  }
  *out = e;
  return true;
}

}  // namespace platform::internal
