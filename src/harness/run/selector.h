#pragma once

#include <string_view>

#include "harness/patterns/check.h"
#include "harness/patterns/split.h"

namespace harness::run {

// Which top-level registry names a phase runs, from a checked selection pattern and the
// skip pattern. A name is selected when the selection pattern is empty or the first
// element of one of its alternatives matches it; it is skipped when one of the skip
// pattern's alternatives has a single element that matches it (longer alternatives name
// subtests, which a top-level name never is).
//   ("Foo", "")         : "TestFoo" yes, "TestBar" no
//   ("Foo/x|Bar", "")   : "TestFoo" yes, "TestBar" yes
//   ("", "Bar")         : "TestFoo" yes, "TestBar" no
//   ("", "Bar/x")       : "TestBar" yes
//   ("", "Bar/x|Bar")   : "TestBar" no
//   ("Foo", "Foo")      : "TestFoo" no
// The patterns are split on the first Selects(), so a phase with nothing to select (every
// phase of an empty registry) does no work for them; both must outlive the selector.
class Selector {
 public:
  Selector(std::string_view pattern, std::string_view skip, patterns::MatchFunc match);

  bool Selects(std::string_view name);

 private:
  bool AnyMatches(const patterns::SplitForm& split, std::string_view name, bool whole_only) const;

  std::string_view pattern_;
  std::string_view skip_pattern_;
  bool prepared_ = false;
  patterns::SplitForm select_;
  patterns::SplitForm skip_;
  patterns::MatchFunc match_;
};

}  // namespace harness::run
