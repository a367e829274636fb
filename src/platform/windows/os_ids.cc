#include "platform/common/os_ids.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace platform::internal {

int64_t ProcessId() { return static_cast<int64_t>(GetCurrentProcessId()); }

int64_t ThreadId() { return static_cast<int64_t>(GetCurrentThreadId()); }

std::string ProcessName() {
  std::string path = ExecutablePath();
  size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > 4 && (name.ends_with(".exe") || name.ends_with(".EXE"))) {
    name.resize(name.size() - 4);
  }
  return name;
}

}  // namespace platform::internal
