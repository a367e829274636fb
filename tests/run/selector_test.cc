// The selection rule of the header's table, with the names matched as the run matches them.
#include "harness/run/selector.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "harness/patterns/name_matcher.h"

namespace harness::run {
namespace {

struct Case {
  const char* pattern;
  const char* skip;
  std::vector<std::pair<std::string, bool>> names;  // a name, and whether it is selected
};

TEST(SelectorTest, WalksTheHeadersTable) {
  const Case kCases[] = {
      {"Foo", "", {{"TestFoo", true}, {"TestBar", false}}},
      {"Foo/x|Bar", "", {{"TestFoo", true}, {"TestBar", true}}},
      {"", "Bar", {{"TestFoo", true}, {"TestBar", false}}},
      {"", "Bar/x", {{"TestBar", true}}},
      {"", "Bar/x|Bar", {{"TestBar", false}}},
      {"Foo", "Foo", {{"TestFoo", false}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("(\"") + c.pattern + "\", \"" + c.skip + "\")");
    patterns::NameMatcher matcher;
    Selector selector(c.pattern, c.skip,
                      [&matcher](std::string_view pattern, std::string_view name) {
                        return matcher.Match(pattern, name);
                      });
    for (const auto& [name, selected] : c.names) {
      EXPECT_EQ(selector.Selects(name), selected) << name;
    }
  }
}

}  // namespace
}  // namespace harness::run
