#pragma once

// Conversions between the UTF-8 that the harness uses and the UTF-16 of Windows' wide
// functions, and the system's texts; for the Windows side of the runtime layer only.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::internal {

// Invalid UTF-8 becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// The system's English message for an error code, without its line end: "Access denied."
std::string SystemMessage(uint32_t code);

// The path of the running executable file.
std::string ExecutablePath();

// One WriteFile of a leading piece of `bytes` to `handle` (a HANDLE): the bytes written, or
// -1 with the system's error code for GetLastError. The piece for base::WriteLoop.
int64_t WriteSome(void* handle, std::string_view bytes);

// Writes all of `bytes` to `handle`, going on after short writes: 0, or the system's error
// code of the write that stopped it (ERROR_WRITE_FAULT for one that took nothing and
// reported nothing).
uint32_t WriteWhole(void* handle, std::string_view bytes);

}  // namespace platform::internal
