#include "platform/console.h"

#include <signal.h>

#include "platform/common/standard_stream.h"
#include "platform/linux/write_some.h"

namespace platform {
namespace {

class FdTarget : public internal::StreamTarget {
 public:
  explicit FdTarget(int fd) : fd_(fd) {}

  // A terminal takes bytes too, and shows UTF-8 as it stands.
  bool IsConsole() override { return false; }
  int64_t WriteBytes(std::string_view bytes) override { return WriteSome(fd_, bytes); }
  int64_t WriteText(std::u16string_view) override { return -1; }

 private:
  int fd_;
};

}  // namespace

Console& ProcessConsole() {
  // A reader that has gone away makes a write fail, as on Windows, instead of ending the
  // process by a signal: the caller that stopped reading still gets the run's own status.
  // The harness's files see the same failure as EPIPE and report it.
  [[maybe_unused]] static const bool broken_pipe_ignored = [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGPIPE, &action, nullptr) == 0;
  }();
  static FdTarget out_fd(1);
  static FdTarget err_fd(2);
  static internal::StandardStream out(out_fd);
  static internal::StandardStream err(err_fd);
  static Console console(out, err);
  return console;
}

}  // namespace platform
