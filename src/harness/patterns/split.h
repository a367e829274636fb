#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace harness::patterns {

// A selection or skip pattern cut into alternatives, each a list of elements.
using SplitForm = std::vector<std::vector<std::string>>;

// Cuts a pattern at the slashes and vertical bars that stand outside brackets and
// parentheses. The scan is bytewise and deliberately cruder than the expression syntax:
// every "[" counts, even inside brackets, and "]" right after "[" closes; an unmatched ")"
// turns splitting off until a later "(" balances it; a backslash hides the next byte.
//   "A/B"     -> {{"A", "B"}}
//   "A|B/C"   -> {{"A"}, {"B", "C"}}
//   "A/"      -> {{"A", ""}}          "/" -> {{"", ""}}
//   "(a|b)/c" -> {{"(a|b)", "c"}}     "[/x" -> {{"[/x"}}
//   "[]/x]"   -> {{"[]", "x]"}}       "a)/b" -> {{"a)/b"}}
//   "a\/b"    -> {{"a\/b"}}
SplitForm SplitPattern(std::string_view pattern);

// One element of a pattern, found without copying: what SplitPattern collects.
struct Element {
  std::string_view text;
  char separator = '\0';  // what ends it: '/', '|', or '\0' at the end of the pattern
  bool plain = false;     // printable ASCII other than the space only: its own rewrite
};

// The element that starts at `start`, which is 0 or just after a separator.
//   ("A/B|C", 0) -> {"A", '/', plain}   ("A/B|C", 2) -> {"B", '|', plain}
//   ("A/B|C", 4) -> {"C", '\0', plain}  ("a b", 0)   -> {"a b", '\0', not plain}
Element NextElement(std::string_view pattern, size_t start);

}  // namespace harness::patterns
