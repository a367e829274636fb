#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// An output stream whose write errors are dropped: the standard streams, where the harness
// never reports a failure of its own. Each Write reaches the stream in one system write, so
// a caller that builds a whole line first gets a line that other writers cannot split.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual void Write(std::string_view text) = 0;
};

// Collects writes in memory; what tests and the usage golden file compare.
class StringStream : public Stream {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

// Where encoders and recorders put their bytes, when a failed write must be reported.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Error Write(std::string_view bytes) = 0;
};

}  // namespace base
