#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "harness/api/host.h"
#include "platform/files.h"

namespace harness::profiles {

// A fixed buffer in front of a Writer. Bytes reach the writer in chunks of exactly
// kSize bytes, each as soon as the buffer fills, and the remainder at Flush; a write of a
// whole buffer or more into an empty buffer goes straight through. The first error the
// writer returns is kept: from then on nothing more is written and every Write and Flush
// returns that error.
class LogBuffer {
 public:
  static constexpr size_t kSize = 4096;

  explicit LogBuffer(base::Writer& out) : out_(&out) { data_.reserve(kSize); }

  base::Error Write(std::string_view bytes);
  base::Error Flush();

 private:
  base::Writer* out_;
  std::string data_;
  base::Error error_;
};

// The test log: a FileAccessHook that, while active, records every reported access as a
// line "VERB NAME" after the header line "# test log".
//
//   Begin(file)                          -> header goes into the buffer (first Begin only)
//   OnFileAccess("open", "data.txt")     -> "open data.txt\n"
//   OnFileAccess("stat", "/lib/x.so")    -> "stat /lib/x.so\n"
//   OnFileAccess("open", "")             -> nothing
//   OnFileAccess("open", "a\nb")         -> nothing
//   End()                                -> the buffer is written; the first write error
//
// Safe to call from any thread; the lock is held while one line goes into the buffer and
// during Begin and End, so lines never mix.
class TestLogRecorder : public platform::FileAccessHook {
 public:
  // The recorder connects itself to `host`'s file functions at its first Begin.
  explicit TestLogRecorder(Host& host) : host_(host) {}

  // Makes the log active with a fresh buffer in front of `out`, which must stay valid until
  // End. The first Begin of a recorder also connects it and puts the header into the buffer.
  void Begin(base::Writer& out);
  // Writes out the buffer, makes the log inactive and returns the first error that any
  // write to the file met since Begin. Does nothing while the log is inactive.
  base::Error End();

  void OnFileAccess(std::string_view verb, std::string_view name) override;

 private:
  Host& host_;
  std::mutex mu_;
  bool connected_ = false;
  std::optional<LogBuffer> buffer_;  // present while the log is active
};

}  // namespace harness::profiles
