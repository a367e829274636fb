#pragma once

#include <errno.h>
#include <unistd.h>

#include <string_view>

#include "base/write_loop.h"

namespace platform {

// One write(2) of a leading piece of `bytes`, taken again when a signal interrupts it before
// anything was written: the piece for base::WriteLoop. Async-signal-safe.
inline ssize_t WriteSome(int fd, std::string_view bytes) {
  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  return n;
}

// Writes all of `bytes` to `fd`, going on after short writes: 0, or the error code of the
// write that stopped it (EIO for one that took nothing and reported nothing).
inline int WriteWhole(int fd, std::string_view bytes) {
  int code = EIO;
  size_t written = base::WriteLoop(bytes, [&](std::string_view rest) {
    ssize_t n = WriteSome(fd, rest);
    if (n < 0) code = errno;
    return n;
  });
  return written == bytes.size() ? 0 : code;
}

}  // namespace platform
