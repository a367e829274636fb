#pragma once

// The wide strings that Windows' functions take, and the piece of a write; for the Windows
// side of the runtime layer only. What other programs use of the system's text is
// platform/text.h.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace platform::internal {

// platform/text.h's conversions, as the wchar_t strings of the wide functions.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// The path of the running executable file.
std::string ExecutablePath();

// One WriteFile of a leading piece of `bytes` to `handle` (a HANDLE): the bytes written, or
// -1 with the system's error code for GetLastError. The piece for base::WriteLoop.
int64_t WriteSome(void* handle, std::string_view bytes);

class StreamTarget;
// Standard error as the console's stream writes to it: UTF-16 to a console, bytes elsewhere
// (console.cc).
StreamTarget& StandardErrorTarget();

// A HANDLE as platform/text.h carries it.
inline SystemHandle HandleValue(void* handle) { return reinterpret_cast<SystemHandle>(handle); }

}  // namespace platform::internal
