#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::internal {

// The identifiers that the operating system shows for this process and the calling thread,
// so that a trace's tracks match what system tools show.
int64_t ProcessId();
int64_t ThreadId();
// The short name of the running program, or empty when the system does not tell.
std::string ProcessName();
// The processors the process may run on: those of its affinity mask, or of every processor
// group where the system runs it on all of them; at least 1.
int64_t AffinityCpuCount();
// The value of the environment variable `name` as UTF-8 text; nullopt when it is not set.
// Windows' is read as the system keeps it, in UTF-16: its code-page form maps characters
// such as a fullwidth digit onto ASCII ones.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace platform::internal
