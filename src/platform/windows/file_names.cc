#include "platform/windows/file_names.h"

#include <windows.h>

#include "platform/common/file_names.h"
#include "platform/text.h"

namespace platform::internal {
namespace {

// A variable-length answer of the system's: `get` fills a buffer of the size given and
// returns the characters written, or the size needed with its terminator when too small.
template <typename Get>
std::u16string Answer(Get get) {
  std::u16string text(MAX_PATH, u'\0');
  for (;;) {
    DWORD n = get(reinterpret_cast<wchar_t*>(text.data()), static_cast<DWORD>(text.size()));
    if (n < text.size()) {
      text.resize(n);
      return text;
    }
    text.resize(n);
  }
}

// The system keeps the current directory of a drive other than the current one in the
// environment, as the hidden variable "=D:" (what the command processor sets); a drive
// without one resolves "D:x" against its root.
std::u16string DriveDirectory(std::u16string_view name) {
  if (name.size() < 2 || name[1] != u':') return std::u16string();
  const wchar_t variable[] = {L'=', static_cast<wchar_t>(name[0]), L':', L'\0'};
  return Answer(
      [&](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(variable, buffer, size); });
}

}  // namespace

std::u16string FileNameToOpen(std::string_view name) {
  std::u16string wide = Utf8ToUtf16(name);
  NameBase base;
  base.current_directory =
      Answer([](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
  base.drive_directory = DriveDirectory(wide);
  return internal::FileNameToOpen(wide, base);
}

}  // namespace platform::internal
