#pragma once

// The epilogues that the Windows stack walk replays itself, read from machine code. Pure and
// OS-free, so that every build tests it.

#include <cstddef>
#include <cstdint>

namespace platform::internal {

struct Epilogue {
  int64_t stack_adjustment = 0;  // added to the stack pointer before the pops
  int pops = 0;
  int popped[16] = {};  // register numbers in encoding order (0 rax ... 15 r15), first first
};

// Reads the epilogue at `pc` of the function whose code is [begin, end): an optional
// stack-pointer adjustment (add or lea to rsp), pops, then a return or a jump out of the
// function (a tail call). False when the code there is anything else, a jump within the
// function included: that may be a branch of its body. Reads no byte outside [pc, end).
bool DecodeEpilogue(const uint8_t* pc, const uint8_t* begin, const uint8_t* end, Epilogue* out);

}  // namespace platform::internal
