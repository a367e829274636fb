#pragma once

#include <cstdint>
#include <string>

namespace platform::internal {

// The identifiers that the operating system shows for this process and the calling thread,
// so that a trace's tracks match what system tools show.
int64_t ProcessId();
int64_t ThreadId();
// The short name of the running program, or empty when the system does not tell.
std::string ProcessName();
// The processors of the process's affinity mask, or the system's count when the mask is
// unreadable or empty; at least 1.
int64_t AffinityCpuCount();

}  // namespace platform::internal
