#pragma once

// A standard stream over what the system puts behind it, written once for both systems so
// that every build tests the choice between bytes and console text.

#include <cstdint>
#include <string_view>

#include "base/stream.h"

namespace platform::internal {

// The system's descriptor or handle behind a standard stream.
class StreamTarget {
 public:
  virtual ~StreamTarget() = default;
  // Whether it is a console that shows text given as UTF-16 (a Windows console), rather
  // than a file, pipe or terminal that takes bytes. Asked at every write.
  virtual bool IsConsole() = 0;
  // One system write of a leading piece: the bytes or UTF-16 units taken, or 0 or less
  // when it took none. The piece for base::WriteLoop.
  virtual int64_t WriteBytes(std::string_view bytes) = 0;
  virtual int64_t WriteText(std::u16string_view text) = 0;
};

// Writes each piece whole in one system write where the target takes it: bytes unchanged
// to a file or pipe (the frame marker and any value's bytes arrive as they are); to a
// console, the text as UTF-16, shown the same whatever the console's code page (a byte
// that is not part of valid UTF-8 shows as U+FFFD). Writes nothing once another thread
// has claimed the end of the process.
//   target a pipe:    "caf\xC3\xA9\n" -> WriteBytes("caf\xC3\xA9\n")
//   target a console: "caf\xC3\xA9\n" -> WriteText(u"caf\u00E9\n")
class StandardStream : public base::Stream {
 public:
  explicit StandardStream(StreamTarget& target) : target_(target) {}
  void Write(std::string_view text) override;

 private:
  StreamTarget& target_;
};

// StandardStream's write without its check of the process's end: what the fatal report,
// which holds that end, writes with. All of `text`, or until the target fails.
void WriteToTarget(StreamTarget& target, std::string_view text);

}  // namespace platform::internal
