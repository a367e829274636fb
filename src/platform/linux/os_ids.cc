#include "platform/common/os_ids.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace platform::internal {

int64_t ProcessId() { return static_cast<int64_t>(getpid()); }

int64_t ThreadId() {
#if defined(__linux__)
  return static_cast<int64_t>(syscall(SYS_gettid));
#else
  // Without a numeric thread id the address of a per-thread object tells threads apart.
  thread_local char marker;
  return static_cast<int64_t>(reinterpret_cast<uintptr_t>(&marker) >> 4);
#endif
}

std::string ProcessName() {
#if defined(__GLIBC__)
  return program_invocation_short_name;
#else
  return std::string();
#endif
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr) return std::nullopt;
  return value;
}

}  // namespace platform::internal
