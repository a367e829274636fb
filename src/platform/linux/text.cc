#include "platform/text.h"

#include <errno.h>
#include <string.h>

#include "base/utf8.h"
#include "base/write_loop.h"
#include "platform/linux/write_some.h"

namespace platform {
namespace {

// strerror_r comes in two shapes depending on the C library's feature macros; both are
// thread-safe, unlike strerror, which the CPU profile writer thread must not share.
[[maybe_unused]] std::string ReasonFrom(int result, const char* buffer, int code) {
  if (result != 0) return "errno " + std::to_string(code);
  return buffer;
}
[[maybe_unused]] std::string ReasonFrom(const char* result, const char*, int) { return result; }

}  // namespace

// The system has no wide functions: its conversion is the OS-free one.
std::u16string Utf8ToUtf16(std::string_view text) { return base::Utf8ToUtf16(text); }

std::string SystemMessage(SystemErrorCode code) {
  char buffer[256] = {};
  int number = static_cast<int>(code);
  return ReasonFrom(strerror_r(number, buffer, sizeof(buffer)), buffer, number);
}

SystemErrorCode WriteWhole(SystemHandle handle, std::string_view bytes) {
  int fd = static_cast<int>(handle);
  int code = EIO;
  size_t written = base::WriteLoop(bytes, [&](std::string_view rest) {
    ssize_t n = WriteSome(fd, rest);
    if (n < 0) code = errno;
    return n;
  });
  return written == bytes.size() ? 0 : static_cast<SystemErrorCode>(code);
}

}  // namespace platform
