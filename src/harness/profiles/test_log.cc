/*
 * Collects reported file accesses as text lines and hands them to a Writer in chunks. Begin
 * installs a fresh buffer, OnFileAccess appends to it and End flushes and drops it. One mutex
 * guards that buffer, and while none is present a reported access is dropped.
 */
#include "harness/profiles/test_log.h"

#include <algorithm>
#include <mutex>

namespace harness::profiles {
namespace {

constexpr std::string_view kHeader = "# test log\n";

}  // namespace

base::Error LogBuffer::Write(std::string_view bytes) {
  if (!error_.ok()) return error_;
  while (!bytes.empty()) {
    // Only an empty buffer may be bypassed, or new bytes would overtake held ones. With 100 bytes
    // held, a write of 5000 first adds 3996 and flushes, then keeps the remaining 1004.
    if (data_.empty() && bytes.size() >= kSize) {
      error_ = out_->Write(bytes);
      return error_;
    }
    size_t n = std::min(kSize - data_.size(), bytes.size());
    data_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (data_.size() == kSize) {
      if (base::Error error = Flush(); !error.ok()) return error;
    }
  }
  return base::Error::None();
}

base::Error LogBuffer::Flush() {
  if (!error_.ok()) return error_;
  if (data_.empty()) return base::Error::None();
  error_ = out_->Write(data_);
  data_.clear();
  return error_;
}

void TestLogRecorder::Begin(base::Writer& out) {
  std::lock_guard<std::mutex> lock(mu_);
  buffer_.emplace(out);
  if (!connected_) {
    connected_ = true;
    // Set with the lock held: an access reported at once by another thread waits until the header
    // is in the buffer.
    host_.SetFileAccessHook(this);
    (void)buffer_->Write(kHeader);
  }
}

base::Error TestLogRecorder::End() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!buffer_) return base::Error::None();
  base::Error error = buffer_->Flush();
  buffer_.reset();
  return error;
}

void TestLogRecorder::OnFileAccess(std::string_view verb, std::string_view name) {
  if (name.empty() || name.find('\n') != std::string_view::npos) return;
  // Built before taking the lock, which the CPU profile writer may be waiting for.
  std::string line;
  line.reserve(verb.size() + name.size() + 2);
  line.append(verb);
  line += ' ';
  line.append(name);
  line += '\n';
  std::lock_guard<std::mutex> lock(mu_);
  if (!buffer_) return;
  // A failed write stays in the buffer and surfaces at End.
  (void)buffer_->Write(line);
}

}  // namespace harness::profiles
