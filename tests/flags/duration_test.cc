#include "harness/flags/duration.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace harness::flags {
namespace {

constexpr int64_t kUs = 1000;
constexpr int64_t kMs = 1000 * kUs;
constexpr int64_t kS = 1000 * kMs;
constexpr int64_t kMin = 60 * kS;
constexpr int64_t kH = 60 * kMin;
constexpr int64_t kMaxNanos = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinNanos = std::numeric_limits<int64_t>::min();

struct GoodDuration {
  std::string text;
  int64_t nanos;
};

TEST(ParseDurationTest, AcceptsGoodDurations) {
  const GoodDuration kCases[] = {
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {"0s", 0},
      {"5s", 5 * kS},
      {"+5s", 5 * kS},
      {"-5s", -5 * kS},
      {"1h30m", kH + 30 * kMin},
      {"1h1h", 2 * kH},
      {"2m3s4ms5us6ns", 2 * kMin + 3 * kS + 4 * kMs + 5 * kUs + 6},
      {".5s", kS / 2},
      {"1.s", kS},
      {"1.5s", 3 * kS / 2},
      {"0.25h", kH / 4},
      {"1.5\xc2\xb5s", 1500},  // U+00B5 micro sign
      {"2\xce\xbcs", 2000},    // U+03BC small mu
      {"7us", 7000},
      {"100ms", 100 * kMs},
      {"0.1ns", 0},                              // finer than a nanosecond: truncated
      {"1.0000000019s", kS + 1},                 // truncated, not rounded
      {"001s", kS},                              // leading zeros are decimal
      {"1.00000000000000000000000000001s", kS},  // excess fraction digits ignored
      {"9223372036854775807ns", kMaxNanos},
      {"-9223372036854775808ns", kMinNanos},
      {"2562047h47m16.854775807s", kMaxNanos},
  };
  for (const GoodDuration& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::optional<int64_t> nanos = ParseDuration(c.text);
    ASSERT_TRUE(nanos.has_value());
    EXPECT_EQ(*nanos, c.nanos);
  }
}

TEST(ParseDurationTest, RefusesBadDurations) {
  const std::string kCases[] = {
      "",
      "+",
      "-",
      "10",      // no unit
      "1d",      // no such unit
      "1S",      // units are case-sensitive
      "1 s",     // nothing between number and unit
      ".s",      // no digit on either side of the point
      "s",       // part without a number
      "1s ",     // unit "s "
      "1s-1s",   // a sign only leads the whole text
      "1.2.3s",  // the second point starts a part without a unit
      "1s.",     // trailing part without digits
      "00",      // only a lone "0" may go without unit
      "\xb5s",   // stray byte as unit start
      "9223372036854775808ns",
      "9223372036854775807ns1ns",  // the total overflows
      "-9223372036854775809ns",
      "2562048h",                  // whole part times unit overflows
      "99999999999999999999ns",    // the number itself overflows
      "2562047h47m16.854775808s",  // the fraction tips it over
      // A unit is read whole: never by a word that it begins, nor in another case.
      "5sec",
      "1min",
      "2hr",
      "1Ms",
  };
  for (const std::string& text : kCases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseDuration(text), std::nullopt);
  }
}

TEST(DurationTextTest, WritesTheShortestForm) {
  const GoodDuration kCases[] = {
      {"0s", 0},
      {"1ns", 1},
      {"999ns", 999},
      {"1\xc2\xb5s", kUs},
      {"1.5\xc2\xb5s", 1500},
      {"1.001\xc2\xb5s", 1001},
      {"1ms", kMs},
      {"1.000001ms", kMs + 1},
      {"999.999999ms", kS - 1},
      {"1s", kS},
      {"1.5s", kS + kS / 2},
      {"1.000000001s", kS + 1},
      {"59s", 59 * kS},
      {"1m0s", kMin},
      {"1m30s", kMin + 30 * kS},
      {"1h0m0s", kH},
      {"1h30m0.5s", kH + 30 * kMin + kS / 2},
      {"-5s", -5 * kS},
      {"-1ns", -1},
      {"-1.5\xc2\xb5s", -1500},
      {"2562047h47m16.854775807s", kMaxNanos},
      {"-2562047h47m16.854775808s", kMinNanos},
  };
  for (const GoodDuration& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DurationText(c.nanos), c.text);
  }
}

TEST(DurationTextTest, ReadsBackToTheSameValue) {
  const int64_t kValues[] = {1,       999,         1001, kMs + 1,   kS + 1,
                             61 * kS, 25 * kH + 1, -kH,  kMaxNanos, kMinNanos};
  for (int64_t nanos : kValues) {
    SCOPED_TRACE(nanos);
    EXPECT_EQ(ParseDuration(DurationText(nanos)), nanos);
  }
}

}  // namespace
}  // namespace harness::flags
