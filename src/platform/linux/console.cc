#include "platform/console.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "base/write_loop.h"
#include "platform/common/process_end.h"
#include "platform/linux/write_some.h"

namespace platform {
namespace {

class FdStream : public base::Stream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}

  void Write(std::string_view text) override {
    if (internal::ProcessEndClaimedElsewhere()) return;
    // One write per call keeps a line whole; a short write (a pipe near full) goes on
    // from where it stopped rather than dropping the rest.
    base::WriteLoop(text, [this](std::string_view rest) { return WriteSome(fd_, rest); });
  }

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
  static FdStream out(1);
  static FdStream err(2);
  static Console console(out, err);
  return console;
}

}  // namespace platform
