#include "platform/console.h"

#include <windows.h>

#include "platform/common/standard_stream.h"
#include "platform/windows/text.h"

namespace platform {
namespace {

// The handle is looked up at each write: a console may be attached after start-up.
class HandleTarget : public internal::StreamTarget {
 public:
  explicit constexpr HandleTarget(DWORD which) : which_(which) {}

  bool IsConsole() override {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which_), &mode) != 0;
  }

  // No text-mode translation of line ends and no code-page conversion.
  int64_t WriteBytes(std::string_view bytes) override {
    return internal::WriteSome(GetStdHandle(which_), bytes);
  }

  int64_t WriteText(std::u16string_view text) override {
    DWORD chunk = text.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(text.size());
    // A character in two units is never cut between two writes.
    if (chunk < text.size() && text[chunk - 1] >= 0xD800 && text[chunk - 1] <= 0xDBFF) --chunk;
    DWORD written = 0;
    if (!WriteConsoleW(GetStdHandle(which_), text.data(), chunk, &written, nullptr)) return -1;
    return written;
  }

 private:
  DWORD which_;
};

// Constant-initialised, so that a fatal report made before anything else (or while the
// process's statics are being set up) finds it.
constinit HandleTarget err_handle(STD_ERROR_HANDLE);

}  // namespace

internal::StreamTarget& internal::StandardErrorTarget() { return err_handle; }

Console& ProcessConsole() {
  static HandleTarget out_handle(STD_OUTPUT_HANDLE);
  static internal::StandardStream out(out_handle);
  static internal::StandardStream err(err_handle);
  static Console console(out, err);
  return console;
}

}  // namespace platform
