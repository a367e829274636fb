/*
 * Checks how selection and skip patterns are validated: which element an error names, how that
 * element is rewritten before it is matched, and how often compiling happens. The fixture's tests
 * pass a real NameMatcher through a MatchFunc, so their expected texts include the regexp
 * compiler's own errors. One test replaces it with a recorder to see the exact arguments of each
 * call. The compile count belongs to the matcher and adds up over successive checks within a test.
 */
#include "harness/patterns/check.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "harness/patterns/name_matcher.h"

namespace harness::patterns {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with a fresh matcher and a
// compile count of zero. The callback captures this and is valid only as long as the fixture.
class CheckTest : public ::testing::Test {
 protected:
  NameMatcher matcher_;
  MatchFunc match_ = [this](std::string_view pattern, std::string_view name) {
    return matcher_.Match(pattern, name);
  };
};

// The views point at string literals, which outlive the table. The expected line leaves out the
// opening words and the final newline that all the messages share.
struct CheckCase {
  std::string_view pattern;
  std::string_view flag;
  std::string_view skip;
  std::string_view line;  // empty: valid
};

TEST_F(CheckTest, AcceptsValidPatterns) {
  const CheckCase kCases[] = {
      {"", "-test.run", "", ""},
      {"TestFoo/Sub|Bar", "-test.run", "Baz/Qux", ""},
      {"   ", "-test.run", "", ""},    // spaces become "_"
      {"a\\/b", "-test.run", "", ""},  // the escaped slash does not split
      {"[a|b]/(c|d)", "-test.bench", "", ""},
      {"", "-test.run", "   ", ""},
  };
  for (const CheckCase& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(CheckSelectionPattern(c.pattern, c.flag, c.skip, match_), std::nullopt);
  }
}

// Indexes count from 0, and the alternation is named only when the pattern has more than one.
// "A|B/(" splits at '|' into "A" and "B/(", then the second at '/', so the fault is element 1 of
// alternation 1. A slash or bar after an unclosed bracket or parenthesis does not split: "[/x"
// stays one element. The quoted element is the rewritten one, with "_" for a space, and quoting
// doubles its backslashes.
TEST_F(CheckTest, NamesTheFirstInvalidElement) {
  const CheckCase kCases[] = {
      {"[", "-test.run", "",
       "element 0 of -test.run (\"[\"): error parsing regexp: missing closing ]: `[`"},
      {"A/[B", "-test.run", "",
       "element 1 of -test.run (\"[B\"): error parsing regexp: missing closing ]: `[B`"},
      {"A|B/(", "-test.run", "",
       "alternation 1 of element 1 of -test.run (\"(\"): error parsing regexp: missing closing "
       "): `(`"},
      {"a**|(", "-test.run", "",
       "alternation 0 of element 0 of -test.run (\"a**\"): error parsing regexp: invalid "
       "nested repetition operator: `**`"},
      {"(a|b", "-test.run", "",
       "element 0 of -test.run (\"(a|b\"): error parsing regexp: missing closing ): `(a|b`"},
      {"[/x", "-test.run", "",
       "element 0 of -test.run (\"[/x\"): error parsing regexp: missing closing ]: `[/x`"},
      {"[]/x]", "-test.run", "",
       "element 0 of -test.run (\"[]\"): error parsing regexp: missing closing ]: `[]`"},
      {"a)/b", "-test.run", "",
       "element 0 of -test.run (\"a)/b\"): error parsing regexp: unexpected ): `a)/b`"},
      {"a b(", "-test.run", "",
       "element 0 of -test.run (\"a_b(\"): error parsing regexp: missing closing ): `a_b(`"},
      {"a\\", "-test.run", "",
       "element 0 of -test.run (\"a\\\\\"): error parsing regexp: trailing backslash at end of "
       "expression: ``"},
      {"\u00ad", "-test.run", "",
       "element 0 of -test.run (\"\\\\u00ad\"): error parsing regexp: invalid escape sequence: "
       "`\\u`"},
      {"*", "-test.run", "",
       "element 0 of -test.run (\"*\"): error parsing regexp: missing argument to repetition "
       "operator: `*`"},
      {"a**", "-test.run", "",
       "element 0 of -test.run (\"a**\"): error parsing regexp: invalid nested repetition "
       "operator: `**`"},
      {"x{1001}", "-test.run", "",
       "element 0 of -test.run (\"x{1001}\"): error parsing regexp: invalid repeat count: "
       "`{1001}`"},
      {"\"q\"(", "-test.run", "",
       "element 0 of -test.run (\"\\\"q\\\"(\"): error parsing regexp: missing closing ): "
       "`\"q\"(`"},
      {"*", "-test.bench", "",
       "element 0 of -test.bench (\"*\"): error parsing regexp: missing argument to repetition "
       "operator: `*`"},
      // Elements that repeat the one before are not compiled again, but still counted.
      {"ab/ab/ab|ab/(", "-test.run", "",
       "alternation 1 of element 1 of -test.run (\"(\"): error parsing regexp: missing closing "
       "): `(`"},
      {"ab/ab/abc(", "-test.run", "",
       "element 2 of -test.run (\"abc(\"): error parsing regexp: missing closing ): `abc(`"},
      {"a b/a b/a b(", "-test.run", "",
       "element 2 of -test.run (\"a_b(\"): error parsing regexp: missing closing ): `a_b(`"},
      // The skip pattern is checked after the selection pattern, under its own name.
      {"Test", "-test.run", "(",
       "element 0 of -test.skip (\"(\"): error parsing regexp: missing closing ): `(`"},
      {"", "-test.run", "a|(",
       "alternation 1 of element 0 of -test.skip (\"(\"): error parsing regexp: missing "
       "closing ): `(`"},
      {"[", "-test.run", "(",
       "element 0 of -test.run (\"[\"): error parsing regexp: missing closing ]: `[`"},
  };
  for (const CheckCase& c : kCases) {
    SCOPED_TRACE(c.pattern);
    // Adds the parts the table leaves out; the whole message is compared, so a missing newline
    // fails too.
    EXPECT_EQ(CheckSelectionPattern(c.pattern, c.flag, c.skip, match_),
              "testing: invalid regexp for " + std::string(c.line) + "\n");
  }
}

// The recorder accepts every element, so the check runs through the whole pattern. It shows that
// matching gets the rewritten text and not the raw one.
TEST(CheckSplitPatternTest, MatchesEachRewrittenElementAgainstNonEmpty) {
  std::vector<std::pair<std::string, std::string>> calls;
  const MatchFunc record = [&calls](std::string_view pattern, std::string_view name) {
    // Stores copies as strings, since the views need not outlive the call they are passed to.
    calls.emplace_back(pattern, name);
    return base::Result<bool>{};
  };
  // The hex escape ends at '|', which is no hex digit. The bar gives two alternatives and the
  // slash splits the first, so three calls are expected: the space becomes "_", the control byte
  // the four characters \x01, and the no-break space "_".
  EXPECT_EQ(CheckSplitPattern("a b/\x01|\u00a0", "-test.run", record), std::nullopt);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a_b", "non-empty"}, {"\\x01", "non-empty"}, {"_", "non-empty"}};
  EXPECT_EQ(calls, expected);
}

TEST_F(CheckTest, RepeatedElementsCompileOnce) {
  EXPECT_EQ(CheckSelectionPattern("A/A/A|A/A", "-test.run", "", match_), std::nullopt);
  // All five elements are "A", so one compile serves both alternatives. The empty skip pattern
  // adds none.
  EXPECT_EQ(matcher_.compiles(), 1);
  EXPECT_EQ(CheckSelectionPattern("A/B/A", "-test.run", "", match_), std::nullopt);
  // The count carries on from the 1 above: 1 + 2 = 3. Only the latest pattern is remembered, so
  // the last "A" is compiled again after "B" replaced it.
  EXPECT_EQ(matcher_.compiles(), 3);  // "A" is still remembered; then B, then A again
}

}  // namespace
}  // namespace harness::patterns
