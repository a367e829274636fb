#include "harness/patterns/name_matcher.h"

#include <gtest/gtest.h>

namespace harness::patterns {
namespace {

TEST(NameMatcherTest, MatchesAnywhereInTheName) {
  NameMatcher matcher;
  EXPECT_TRUE(matcher.Match("Foo", "TestFooBar").matched);
  EXPECT_FALSE(matcher.Match("^Foo", "TestFooBar").matched);
  EXPECT_FALSE(matcher.Match("Foo", "TestBar").matched);
  EXPECT_FALSE(matcher.Match("Foo", "TestBar").error);
}

TEST(NameMatcherTest, ReportsTheSyntaxError) {
  NameMatcher matcher;
  const MatchResult result = matcher.Match("(", "(");
  EXPECT_FALSE(result.matched);
  EXPECT_EQ(result.error, "error parsing regexp: missing closing ): `(`");
}

// The memory holds one pattern: the same text again reuses it, another replaces it, and
// a failed compile leaves nothing to reuse.
TEST(NameMatcherTest, CompilesOncePerRunOfOnePattern) {
  NameMatcher matcher;
  EXPECT_EQ(matcher.compiles(), 0);
  for (const char* name : {"TestA", "TestB", "Other", "TestA"}) {
    EXPECT_FALSE(matcher.Match("Test", name).error);
  }
  EXPECT_EQ(matcher.compiles(), 1);

  EXPECT_TRUE(matcher.Match("Other", "Other").matched);
  EXPECT_EQ(matcher.compiles(), 2);
  EXPECT_TRUE(matcher.Match("Test", "TestA").matched);
  EXPECT_EQ(matcher.compiles(), 3);

  EXPECT_TRUE(matcher.Match("[", "x").error);
  EXPECT_TRUE(matcher.Match("[", "x").error);
  EXPECT_EQ(matcher.compiles(), 5);
  EXPECT_TRUE(matcher.Match("Test", "TestA").matched);
  EXPECT_EQ(matcher.compiles(), 6);
}

}  // namespace
}  // namespace harness::patterns
