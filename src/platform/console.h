#pragma once

#include "base/stream.h"

namespace platform {

// The standard streams as the harness sees them. Err() is the error stream: standard error
// until SwitchErrToOut() points it at the standard-output object, after which every write
// to "standard error" shares standard output's object and order.
class Console {
 public:
  Console(base::Stream& out, base::Stream& err) : out_(&out), err_(&err) {}

  base::Stream& Out() const { return *out_; }
  base::Stream& Err() const { return *err_; }
  void SwitchErrToOut() { err_ = out_; }

 private:
  base::Stream* out_;
  base::Stream* err_;
};

// The process's own console over file descriptors 1 and 2.
Console& ProcessConsole();

}  // namespace platform
