#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "harness/patterns/regexp.h"

namespace harness::patterns {

// Name matching with its one-slot memory: the last pattern text compiled and its
// expression, or no expression after a failed compile (so the next call compiles again).
// A series of matches against one pattern compiles it once. Not thread-safe: the run
// sequence alone uses it.
//   Match("Test", "TestFoo")  -> {true}           (unanchored search)
//   Match("^Foo", "TestFoo")  -> {false}
//   Match("(", "x")           -> {false, "error parsing regexp: missing closing ): `(`"}
class NameMatcher {
 public:
  base::Result<bool> Match(std::string_view pattern, std::string_view name) {
    // A check asks about one element after another with the same name; keep that short.
    if (name_known_ && pattern == pattern_ && name == name_) {
      return base::Result<bool>{name_matched_, base::Error::None()};
    }
    return MatchAgain(pattern, name);
  }

  // How many times a pattern was compiled, for tests and benchmarks.
  int compiles() const { return compiles_; }

 private:
  base::Result<bool> MatchAgain(std::string_view pattern, std::string_view name);

  std::string pattern_;
  std::unique_ptr<Regexp> regexp_;
  int compiles_ = 0;
  // The last name searched with regexp_ and the answer, known only while regexp_ is set:
  // a check matches every element against the same name, so that a repeated element
  // costs two comparisons.
  std::string name_;
  bool name_matched_ = false;
  bool name_known_ = false;
};

}  // namespace harness::patterns
