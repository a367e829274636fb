#pragma once

#include <windows.h>

#include <cstdint>

namespace platform::internal {

// Walks the stack of the code that `context` describes (a suspended thread's registers),
// innermost first: pcs[0] is the instruction pointer, the rest return addresses. Functions
// with an unwind table entry are unwound by it; one without (a leaf that keeps no frame)
// returns through the word on top of its stack. A step that would read outside the committed
// memory around the starting stack pointer ends the walk: a thread may be stopped where its
// registers describe no frame (inside hand-written system code, or on a stack of the
// system's own), and the system's unwinder reads wherever they point. Allocates, locks and prints
// nothing, so it may run while another thread is suspended at any point. `context` is changed.
int WalkContext(CONTEXT& context, uintptr_t* pcs, int max);

}  // namespace platform::internal
