#include "harness/patterns/split.h"

#include <gtest/gtest.h>

namespace harness::patterns {
namespace {

struct SplitCase {
  std::string_view pattern;
  SplitForm split;
};

TEST(SplitPatternTest, CutsAtUnbracketedUnparenthesisedSeparators) {
  const SplitCase kCases[] = {
      {"", {{""}}},
      {"Test", {{"Test"}}},
      {"A/B/C", {{"A", "B", "C"}}},
      {"A/", {{"A", ""}}},
      {"/", {{"", ""}}},
      {"//", {{"", "", ""}}},
      {"A|B", {{"A"}, {"B"}}},
      {"A|B/(", {{"A"}, {"B", "("}}},
      {"|", {{""}, {""}}},
      {"A/B|C/D", {{"A", "B"}, {"C", "D"}}},
      {"(a|b)/c", {{"(a|b)", "c"}}},
      {"(a|b", {{"(a|b"}}},
      {"[/x", {{"[/x"}}},
      {"[a|b]|c", {{"[a|b]"}, {"c"}}},
      {"  ", {{"  "}}},
  };
  for (const SplitCase& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(SplitPattern(c.pattern), c.split);
  }
}

// Where the bytewise scan and the expression syntax part ways.
TEST(SplitPatternTest, KeepsItsKnownDisagreementsWithTheSyntax) {
  const SplitCase kCases[] = {
      // "]" right after "[" closes for the splitter, though the syntax takes it literally.
      {"[]/x]", {{"[]", "x]"}}},
      // "[" inside brackets counts, so one "]" is not enough to close.
      {"[[]/x", {{"[[]/x"}}},
      {"[[]]/x", {{"[[]]", "x"}}},
      // An unmatched "]" changes nothing.
      {"]/x", {{"]", "x"}}},
      // An unmatched ")" stops all splitting until a "(" balances it again.
      {"a)/b", {{"a)/b"}}},
      {"a)/b|c", {{"a)/b|c"}}},
      {"a)/(b/c", {{"a)/(b", "c"}}},
      // Parentheses inside brackets do not count.
      {"[(]/x", {{"[(]", "x"}}},
      {"[)]/x", {{"[)]", "x"}}},
  };
  for (const SplitCase& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(SplitPattern(c.pattern), c.split);
  }
}

TEST(SplitPatternTest, BackslashHidesTheNextByte) {
  const SplitCase kCases[] = {
      {"a\\/b", {{"a\\/b"}}},    {"a\\|b", {{"a\\|b"}}},      {"\\[/x", {{"\\[", "x"}}},
      {"\\(/x", {{"\\(", "x"}}}, {"\\\\/x", {{"\\\\", "x"}}}, {"a\\", {{"a\\"}}},
      {"a/\\", {{"a", "\\"}}},
  };
  for (const SplitCase& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(SplitPattern(c.pattern), c.split);
  }
}

}  // namespace
}  // namespace harness::patterns
