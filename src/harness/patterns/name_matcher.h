#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "harness/api/deps.h"
#include "harness/patterns/regexp.h"

namespace harness::patterns {

// Byte equality that the compiler inlines: test names are short, and a library call per
// comparison would cost more than the comparison.
inline bool SameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 32) return std::memcmp(a.data(), b.data(), n) == 0;
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  auto word = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  for (size_t i = 0; i + 8 < n; i += 8) {
    if (word(a.data() + i) != word(b.data() + i)) return false;
  }
  return word(a.data() + n - 8) == word(b.data() + n - 8);  // the last 8, overlapping
}

// Name matching with its one-slot memory: the last pattern text compiled and its
// expression, or no expression after a failed compile (so the next call compiles again).
// A series of matches against one pattern compiles it once. Not thread-safe: the run
// sequence alone uses it.
//   Match("Test", "TestFoo")  -> {true}           (unanchored search)
//   Match("^Foo", "TestFoo")  -> {false}
//   Match("(", "x")           -> {false, "error parsing regexp: missing closing ): `(`"}
class NameMatcher {
 public:
  MatchResult Match(std::string_view pattern, std::string_view name) {
    // A check asks about one element after another with the same name; keep that short.
    if (name_known_ && SameText(pattern, pattern_) && SameText(name, name_)) {
      return MatchResult{name_matched_, std::nullopt};
    }
    return MatchAgain(pattern, name);
  }

  // How many times a pattern was compiled, for tests and benchmarks.
  int compiles() const { return compiles_; }

 private:
  MatchResult MatchAgain(std::string_view pattern, std::string_view name);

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
