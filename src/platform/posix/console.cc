#include "platform/console.h"

#include <errno.h>
#include <unistd.h>

namespace platform {
namespace {

class FdStream : public Stream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}

  void Write(std::string_view text) override {
    // One write per call keeps a line whole; a short write (a pipe near full) goes on
    // from where it stopped rather than dropping the rest.
    while (!text.empty()) {
      ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
};

}  // namespace

Console& ProcessConsole() {
  static FdStream out(1);
  static FdStream err(2);
  static Console console(out, err);
  return console;
}

}  // namespace platform
