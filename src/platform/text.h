#pragma once

// The system's text and its writes, for the runtime and for a program beside it that links
// nothing more of the runtime (run-report, through platform_text): UTF-16 as the system's
// wide functions take it, the system's message for an error code, and whole writes to an
// open file, pipe or console.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// An open file, pipe or console as the system names it, carried as an integer: a file
// descriptor, or the bits of a handle. Only the OS folder that made it reads it.
using SystemHandle = std::intptr_t;

// An error code as the system reports it, such as errno or GetLastError's; 0 is none.
using SystemErrorCode = std::uint32_t;

// UTF-8 to UTF-16, as the system converts it for its wide functions; invalid UTF-8 becomes
// U+FFFD.
//   "caf\xC3\xA9" -> u"caf\u00E9"    "\xF0\x9F\x98\x80" -> u"\xD83D\xDE00"
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD. OS-free
// (common/command_line_words.cc).
//   u"caf\u00E9" -> "caf\xC3\xA9"    u"a\xD800" -> "a\xEF\xBF\xBD"
std::string Utf16ToUtf8(std::u16string_view text);

// The system's message for `code`, in English where the system has one, without a line
// end: "No such file or directory", "Access is denied.". Never empty.
std::string SystemMessage(SystemErrorCode code);

// Writes all of `bytes` to `handle`, going on after short writes: 0, or the code of the
// write that stopped it (the system's code for an I/O fault when a write took nothing and
// reported nothing). Allocates nothing, so a fatal path may call it.
SystemErrorCode WriteWhole(SystemHandle handle, std::string_view bytes);

}  // namespace platform
