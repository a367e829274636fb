/*
 * Checks that ListMatchingNames writes the matching names to a stream, one per line, in the order
 * tests, benchmarks, fuzz targets, examples, and returns an error line for an invalid pattern. The
 * fixture's match function forwards to a real NameMatcher, so listing, matching and error text are
 * covered together. List clears the shared stream, expects success and hands back the text; the
 * rejection test calls ListMatchingNames itself because it needs the error.
 */
#include "harness/patterns/listing.h"

#include <gtest/gtest.h>

#include "harness/patterns/name_matcher.h"

namespace harness::patterns {
namespace {

class ListingTest : public ::testing::Test {
 protected:
  ListingTest() {
    // The name with a line feed tells "." apart from "(?s)." and "[^x]", which do cross it.
    registry_.tests = {{"TestAlpha", {}}, {"TestBeta", {}}, {"TestLine\nBreak", {}}};
    registry_.benchmarks = {{"BenchmarkAlpha", {}}, {"BenchmarkGamma", {}}};
    registry_.fuzz_targets = {{"FuzzAlpha", {}}};
    // ExampleBeta has an empty output and must still be listed.
    registry_.examples = {{"ExampleAlpha", {}, "some output\n", false},
                          {"ExampleBeta", {}, "", false},
                          {"ExampleÄlpha", {}, "", true}};
  }

  std::string List(std::string_view pattern) {
    out_.Clear();
    std::optional<std::string> error = ListMatchingNames(pattern, registry_, match_, out_);
    EXPECT_EQ(error, std::nullopt);
    return out_.text();
  }

  Registry registry_;
  NameMatcher matcher_;
  MatchFunc match_ = [this](std::string_view pattern, std::string_view name) {
    return matcher_.Match(pattern, name);
  };
  base::StringStream out_;
};

struct ListCase {
  std::string_view pattern;
  std::string_view listed;
};

TEST_F(ListingTest, ListsMatchingNamesInRegistryOrder) {
  const ListCase kCases[] = {
      {".",
       "TestAlpha\nTestBeta\nTestLine\nBreak\nBenchmarkAlpha\nBenchmarkGamma\nFuzzAlpha\n"
       "ExampleAlpha\nExampleBeta\nExampleÄlpha\n"},
      {"Alpha", "TestAlpha\nBenchmarkAlpha\nFuzzAlpha\nExampleAlpha\n"},  // unanchored
      {"^Test", "TestAlpha\nTestBeta\nTestLine\nBreak\n"},
      {"Beta$", "TestBeta\nExampleBeta\n"},
      {"^Line", ""},  // "^" is the start of the name, not of a line
      {"Line.Break", ""},
      {"(?s)Line.Break", "TestLine\nBreak\n"},
      {"Line[^x]Break", "TestLine\nBreak\n"},
      {"alpha", ""},
      {"(?i)alpha", "TestAlpha\nBenchmarkAlpha\nFuzzAlpha\nExampleAlpha\n"},
      {"\\pL\\p{Lu}lpha", "TestAlpha\nBenchmarkAlpha\nFuzzAlpha\nExampleAlpha\nExampleÄlpha\n"},
      {" ", ""},  // not rewritten: a space matches no name here
      {"Test|Example",
       "TestAlpha\nTestBeta\nTestLine\nBreak\nExampleAlpha\nExampleBeta\n"
       "ExampleÄlpha\n"},
      {"Nothing", ""},
  };
  for (const ListCase& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(List(c.pattern), c.listed);
  }
}

TEST_F(ListingTest, CompilesTheListingPatternOnce) {
  // The registry holds nine names and each test gets a fresh fixture, so a count of one means the
  // compiled pattern was reused across them.
  List("a");
  EXPECT_EQ(matcher_.compiles(), 1);
}

TEST_F(ListingTest, RejectsAnInvalidPatternWithoutListing) {
  struct BadCase {
    std::string_view pattern;
    std::string_view line;
  };
  const BadCase kCases[] = {
      {"a/[",
       "testing: invalid regexp in -test.list (\"a/[\"): error parsing regexp: missing "
       "closing ]: `[`\n"},
      {"Alpha|(",
       "testing: invalid regexp in -test.list (\"Alpha|(\"): error parsing regexp: "
       "missing closing ): `Alpha|(`\n"},
      {"\t(",
       "testing: invalid regexp in -test.list (\"\\t(\"): error parsing regexp: "
       "missing closing ): `\t(`\n"},
  };
  for (const BadCase& c : kCases) {
    SCOPED_TRACE(c.pattern);
    out_.Clear();
    // The pattern is judged whole: in "Alpha|(" the valid first branch lists nothing. The message
    // escapes a tab in the quoted pattern but keeps it raw in the fragment.
    EXPECT_EQ(ListMatchingNames(c.pattern, registry_, match_, out_), c.line);
    EXPECT_EQ(out_.text(), "");
  }
}

}  // namespace
}  // namespace harness::patterns
