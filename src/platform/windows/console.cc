#include "platform/console.h"

#include <windows.h>

#include "base/write_loop.h"
#include "platform/common/process_end.h"
#include "platform/windows/text.h"

namespace platform {
namespace {

// Writes the bytes as they are: no text-mode translation of line ends, no code-page
// conversion, so the frame marker and any bytes of a flag's value arrive unchanged.
class HandleStream : public base::Stream {
 public:
  explicit HandleStream(DWORD which) : which_(which) {}

  void Write(std::string_view text) override {
    if (internal::ProcessEndClaimedElsewhere()) return;
    // Looked up at each write: a console may be attached after start-up.
    HANDLE handle = GetStdHandle(which_);
    // One call per Write keeps a line whole; a short write (a pipe near full) goes on from
    // where it stopped rather than dropping the rest.
    base::WriteLoop(text,
                    [handle](std::string_view rest) { return internal::WriteSome(handle, rest); });
  }

 private:
  DWORD which_;
};

}  // namespace

Console& ProcessConsole() {
  static HandleStream out(STD_OUTPUT_HANDLE);
  static HandleStream err(STD_ERROR_HANDLE);
  static Console console(out, err);
  return console;
}

}  // namespace platform
