/*
 * Checks that NameMatcher searches a name for a pattern, reports syntax errors through its result,
 * and recompiles only when it has no usable compiled pattern for the text it is given.
 */
#include "harness/patterns/name_matcher.h"

#include <gtest/gtest.h>

namespace harness::patterns {
namespace {

TEST(NameMatcherTest, MatchesAnywhereInTheName) {
  NameMatcher matcher;
  EXPECT_TRUE(matcher.Match("Foo", "TestFooBar").value);
  EXPECT_FALSE(matcher.Match("^Foo", "TestFooBar").value);
  EXPECT_FALSE(matcher.Match("Foo", "TestBar").value);
  // A name that does not match is a successful result with a false value, not an error.
  EXPECT_TRUE(matcher.Match("Foo", "TestBar").ok());
}

TEST(NameMatcherTest, ReportsTheSyntaxError) {
  NameMatcher matcher;
  // The name equals the pattern, so falling back to a literal comparison would show up as true.
  const base::Result<bool> result = matcher.Match("(", "(");
  EXPECT_FALSE(result.value);
  EXPECT_EQ(result.error.text(), "error parsing regexp: missing closing ): `(`");
}

// The memory holds one pattern: the same text again reuses it, another replaces it, and
// a failed compile leaves nothing to reuse.
TEST(NameMatcherTest, CompilesOncePerRunOfOnePattern) {
  NameMatcher matcher;
  EXPECT_EQ(matcher.compiles(), 0);
  for (const char* name : {"TestA", "TestB", "Other", "TestA"}) {
    EXPECT_TRUE(matcher.Match("Test", name).ok());
  }
  EXPECT_EQ(matcher.compiles(), 1);

  EXPECT_TRUE(matcher.Match("Other", "Other").value);
  EXPECT_EQ(matcher.compiles(), 2);
  EXPECT_TRUE(matcher.Match("Test", "TestA").value);
  EXPECT_EQ(matcher.compiles(), 3);

  // Each failed call compiles, taking the count from 3 to 5. The failure also drops "Test", so
  // asking for it again makes 6.
  EXPECT_FALSE(matcher.Match("[", "x").ok());
  EXPECT_FALSE(matcher.Match("[", "x").ok());
  EXPECT_EQ(matcher.compiles(), 5);
  EXPECT_TRUE(matcher.Match("Test", "TestA").value);
  EXPECT_EQ(matcher.compiles(), 6);
}

}  // namespace
}  // namespace harness::patterns
