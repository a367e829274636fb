#pragma once

#include <windows.h>

#include <vector>

namespace platform::internal {

// The ids of the process's threads but the calling one, from a snapshot of the system's
// threads: those started after it are not among them. Allocates; call it before suspending
// any thread, which may hold the heap's lock.
std::vector<DWORD> OtherThreadIds();

}  // namespace platform::internal
