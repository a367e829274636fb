/*
 * Converts text between UTF-8 and the UTF-16 of the wide system calls, words system error codes,
 * and writes bytes to handles. SystemMessage and ExecutablePath get their text wide and both pass
 * it through WideToUtf8. WriteWhole gives WriteSome to the loop as its piece and reads the
 * thread's last error straight after a failed one, before another call can replace it. No state is
 * kept between calls.
 */
#include "platform/windows/text.h"

#include <windows.h>

#include "base/write_loop.h"

namespace platform {

std::u16string Utf8ToUtf16(std::string_view text) {
  if (text.empty()) return std::u16string();
  // The first call only measures: given an explicit length it counts no terminator, so n is
  // exactly the string's size.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      reinterpret_cast<wchar_t*>(wide.data()), n);
  return wide;
}

std::string SystemMessage(SystemErrorCode code) {
  wchar_t* buffer = nullptr;
  auto format = [&](DWORD language) {
    return FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  };
  // English where the system has it, so that messages read the same on every machine.
  DWORD n = format(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (n == 0) n = format(0);
  if (n == 0 || buffer == nullptr) return "Windows error " + std::to_string(code);
  std::wstring_view message(buffer, n);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
    message.remove_suffix(1);
  }
  std::string text = internal::WideToUtf8(message);
  LocalFree(buffer);
  return text;
}

SystemErrorCode WriteWhole(SystemHandle handle, std::string_view bytes) {
  // Reported when the loop stops short though no piece returned a negative count.
  DWORD code = ERROR_WRITE_FAULT;
  size_t written = base::WriteLoop(bytes, [&](std::string_view rest) {
    int64_t n = internal::WriteSome(reinterpret_cast<HANDLE>(handle), rest);
    if (n < 0) code = GetLastError();
    return n;
  });
  return written == bytes.size() ? 0 : code;
}

namespace internal {

std::wstring Utf8ToWide(std::string_view text) {
  std::u16string wide = Utf8ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

std::string WideToUtf8(std::wstring_view text) {
  return Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

int64_t WriteSome(void* handle, std::string_view bytes) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // WriteFile counts in 32 bits: a 4 GiB view cast directly would become 0, so one piece is at
  // most 1 GiB.
  DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
  DWORD written = 0;
  if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return -1;
  return written;
}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    // A count equal to the buffer's size means the path was cut: 260 units grow to 520, then 1040,
    // until the terminator fits too.
    if (n < path.size()) {
      path.resize(n);
      return WideToUtf8(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace internal
}  // namespace platform
