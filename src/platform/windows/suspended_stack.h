#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/windows/code_modules.h"
#include "platform/windows/thread_registry.h"

namespace platform::internal {

// How much of a thread's stack is copied, from its stack pointer up (less when the stack's
// base comes first): room for far more frames than a walk keeps.
inline constexpr size_t kStackCopyBytes = 64 * 1024;

// The stack of the thread lent from `slot`: suspended while its registers are read and its
// stack copied into `buffer` (kStackCopyBytes), resumed, then walked over the copy by
// `code`. Fills at most `max` pcs, innermost first (pcs[0] the interrupted instruction);
// returns how many, or -1 when the thread could not be suspended or read, or has begun to
// end. Allocates, locks and asks the system for nothing but the suspension and the
// registers, so nothing it does waits for a lock that the suspended thread holds.
int SuspendedStack(int slot, const ThreadLoan& thread, const CodeModules& code, uint8_t* buffer,
                   uintptr_t* pcs, int max);

}  // namespace platform::internal
