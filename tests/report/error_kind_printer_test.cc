#include "report/error_kind_printer.h"

#include <gtest/gtest.h>

#include <optional>

namespace report {
namespace {

// What a failed EXPECT_EQ of two kinds, or of an optional kind, shows of each side.
TEST(ErrorKindPrinter, ShowsTheKindsName) {
  EXPECT_EQ(testing::PrintToString(ErrorKind::kPattern), "pattern");
  EXPECT_EQ(testing::PrintToString(std::optional<ErrorKind>(ErrorKind::kFile)), "(file)");
}

}  // namespace
}  // namespace report
