#pragma once

#include <string>
#include <utility>

namespace base {

// The outcome of an operation that can fail: success, or the text that a message shows.
// Errors are values: nothing in this codebase throws, and callers check ok().
//   Error::None().ok()                  -> true
//   Error::Of("open x: denied").text()  -> "open x: denied"
class [[nodiscard]] Error {
 public:
  Error() = default;
  static Error None() { return Error(); }
  static Error Of(std::string text) { return Error(std::move(text)); }

  bool ok() const { return !failed_; }
  const std::string& text() const { return text_; }

 private:
  explicit Error(std::string text) : failed_(true), text_(std::move(text)) {}

  bool failed_ = false;
  std::string text_;
};

// A value or the error that prevented it: the one result shape of operations that produce
// something. `value` is meaningful only when ok().
template <typename T>
struct [[nodiscard]] Result {
  T value{};
  Error error;

  bool ok() const { return error.ok(); }
};

}  // namespace base
