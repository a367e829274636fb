#pragma once

#include <errno.h>
#include <unistd.h>

#include <string_view>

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

}  // namespace platform
