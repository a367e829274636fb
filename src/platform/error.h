#pragma once

#include <string>
#include <utility>

namespace platform {

// The outcome of an operation that can fail: success, or the text that a message shows.
class [[nodiscard]] Error {
 public:
  Error() = default;
  static Error Of(std::string text) { return Error(std::move(text)); }

  bool ok() const { return !failed_; }
  const std::string& text() const { return text_; }

 private:
  explicit Error(std::string text) : failed_(true), text_(std::move(text)) {}

  bool failed_ = false;
  std::string text_;
};

}  // namespace platform
