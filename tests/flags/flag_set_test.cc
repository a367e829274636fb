#include "harness/flags/flag_set.h"

#include <gtest/gtest.h>

#include "base/debug_check.h"

namespace harness::flags {
namespace {

// A flag is known by its row of the table: a copy of one has no default text of its own.
// The debug checks stop at such a lookup instead of reading past the texts.
TEST(FlagSetDeathTest, AFlagThatIsNoRowOfTheTableIsCaught) {
  if (!base::kDebugChecks) GTEST_SKIP() << "debug checks are compiled out of this build";
  FlagSet flags(4);
  const Flag* row = flags.Find("test.v");
  ASSERT_NE(row, nullptr);
  const Flag copy = *row;
  EXPECT_EQ(flags.DefaultText(*row), "false");
  EXPECT_DEATH((void)flags.DefaultText(copy), "a flag that is no row of the flag table");
}

}  // namespace
}  // namespace harness::flags
