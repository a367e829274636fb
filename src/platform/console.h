#pragma once

#include <string>
#include <string_view>

namespace platform {

// An output stream. Each Write reaches the stream in one system write, so a caller that
// builds a whole line first gets a line that other writers cannot split. Write errors are
// dropped: the harness never reports a failure of its own standard streams.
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

// The standard streams as the harness sees them. Err() is the error stream: standard error
// until SwitchErrToOut() points it at the standard-output object, after which every write
// to "standard error" shares standard output's object and order.
class Console {
 public:
  Console(Stream& out, Stream& err) : out_(&out), err_(&err), real_err_(&err) {}

  Stream& Out() const { return *out_; }
  Stream& Err() const { return *err_; }
  Stream& RealErr() const { return *real_err_; }
  void SwitchErrToOut() { err_ = out_; }

 private:
  Stream* out_;
  Stream* err_;
  Stream* real_err_;
};

// The process's own console over file descriptors 1 and 2.
Console& ProcessConsole();

}  // namespace platform
