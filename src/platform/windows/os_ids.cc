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

std::optional<std::string> EnvironmentValue(const char* name) {
  std::wstring wide_name = Utf8ToWide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // 0 for an empty value too, which leaves the last error alone.
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // A value that does not fit gives the size it needs, its terminating null included.
    if (n < value.size()) {
      value.resize(n);
      return WideToUtf8(value);
    }
    value.resize(n);
  }
}

}  // namespace platform::internal
