/*
 * Tests the parse and text functions behind each kind of flag value, without the command line
 * around them. Most tests give CheckKind a table of good texts with their values and one of bad
 * texts with their exact reasons, then check the function that writes a value back as text. The
 * comparison and print functions at the top let the two struct types take part in these tables.
 * The reasons matter beyond this file, as the parser's messages end with them.
 */
#include "harness/flags/value.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/run_text.h"

namespace harness::flags {

// Comparison and printing for the tables below; found by argument-dependent lookup.
bool operator==(const Verbosity& a, const Verbosity& b) {
  // Both fields count, so a parse that sets verbose but misses converter is noticed.
  return a.verbose == b.verbose && a.converter == b.converter;
}
// GoogleTest calls this when a comparison fails; without it the message would show only the raw
// bytes of the struct.
void PrintTo(const Verbosity& v, std::ostream* os) {
  *os << "{verbose " << v.verbose << ", converter " << v.converter << "}";
}

// Comparing both fields also proves that the unused one stays zero: "100x" must give {0, 100},
// with no duration left over.
bool operator==(const DurationOrCount& a, const DurationOrCount& b) {
  return a.duration == b.duration && a.count == b.count;
}
void PrintTo(const DurationOrCount& v, std::ostream* os) {
  *os << "{duration " << v.duration << ", count " << v.count << "}";
}

namespace {

// One second in nanoseconds, the unit of the parsed durations.
constexpr int64_t kSecond = 1'000'000'000;

// A text that must parse, with the value it must give.
template <typename T>
struct Good {
  std::string text;
  T value;
};

// A text that must be refused, with the complete reason expected for it.
struct Bad {
  std::string text;
  std::string reason;
};

// Walks a good table and a bad table through one parse function.
template <typename T, typename ParseFn>
void CheckKind(ParseFn parse, std::initializer_list<Good<T>> good, std::initializer_list<Bad> bad) {
  for (const Good<T>& c : good) {
    // PrintToString quotes and escapes the text, so that an empty or blank-padded row can be
    // recognised in the output.
    SCOPED_TRACE("good: " + testing::PrintToString(c.text));
    const Parsed<T> parsed = parse(c.text);
    // This has to be an ASSERT, because the next line dereferences the value. It leaves only
    // CheckKind: the remaining rows are skipped, but the calling test goes on with its own checks.
    ASSERT_TRUE(parsed.ok()) << parsed.reason;
    EXPECT_EQ(*parsed.value, c.value);
  }
  for (const Bad& c : bad) {
    SCOPED_TRACE("bad: " + testing::PrintToString(c.text));
    const Parsed<T> parsed = parse(c.text);
    EXPECT_FALSE(parsed.ok());
    // Comparing the reason tells a malformed number from one that is merely too large.
    EXPECT_EQ(parsed.reason, c.reason);
  }
}

// The accepted words are a fixed list, not a comparison that ignores case: "TRUE", "True" and
// "true" pass but "tRUE" does not. Spaces are not trimmed.
TEST(ValueTest, Bool) {
  CheckKind<bool>(ParseBool,
                  {{"1", true},
                   {"t", true},
                   {"T", true},
                   {"TRUE", true},
                   {"true", true},
                   {"True", true},
                   {"0", false},
                   {"f", false},
                   {"F", false},
                   {"FALSE", false},
                   {"false", false},
                   {"False", false}},
                  {{"", kParseError},
                   {"yes", kParseError},
                   {"tRUE", kParseError},
                   {"2", kParseError},
                   {" true", kParseError},
                   {"true ", kParseError}});
  // Whatever spelling was read, only these two are written.
  EXPECT_EQ(BoolText(true), "true");
  EXPECT_EQ(BoolText(false), "false");
}

// The prefix chooses the base, and a bare leading zero means octal: "010" is 8 and "08" is
// refused, as 8 is no octal digit. An underscore must stand between digits or directly after a
// base prefix, so "0x_1f" passes while "_1", "1_" and "1__0" fail.
TEST(ValueTest, Uint) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // The limits are tested on both sides: 18446744073709551615 is the largest 64-bit value, and one
  // more is out of range, as is 0x1_0000_0000_0000_0000, which is the same number in hex.
  CheckKind<uint64_t>(ParseUint,
                      {{"0", 0},
                       {"1", 1},
                       {"3", 3},
                       {"0x10", 16},
                       {"0X1f", 31},
                       {"0xAbC", 0xABC},
                       {"0b101", 5},
                       {"0B11", 3},
                       {"0o17", 15},
                       {"0O7", 7},
                       {"010", 8},
                       {"00", 0},
                       {"1_000", 1000},
                       {"0x_1f", 31},  // underscore between base prefix and digit
                       {"0x1_f", 31},  // hex letters count as digits around an underscore
                       {"0_7", 7},     // the leading 0 of an octal number is a digit
                       {"0b1_0_1", 5},
                       {"18446744073709551615", kMax},
                       {"0xffffffffffffffff", kMax}},
                      {{"", kParseError},
                       {"-1", kParseError},  // no sign for the unsigned kind
                       {"+1", kParseError},
                       {"_1", kParseError},
                       {"1__0", kParseError},
                       {"1_", kParseError},
                       {"0x_", kParseError},
                       {"0x", kParseError},  // a prefix needs a character after it
                       {"0b", kParseError},
                       {"08", kParseError},  // octal by its leading zero
                       {"0b2", kParseError},
                       {"12a", kParseError},
                       {"1.0", kParseError},
                       {" 1", kParseError},
                       {"0x1g", kParseError},
                       {"18446744073709551616", kOutOfRange},
                       {"99999999999999999999", kOutOfRange},
                       // Out of range is reported as soon as the number outgrows 64 bits.
                       {"99999999999999999999z", kOutOfRange},
                       {"99999999999999999999_", kOutOfRange},
                       {"0x1_0000_0000_0000_0000", kOutOfRange}});
  EXPECT_EQ(UintText(18446744073709551615u), "18446744073709551615");
}

// One optional sign comes before a number that follows the rules of the unsigned kind, so "-010"
// is -8 and "-_1" fails.
TEST(ValueTest, Int) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The range is not symmetric: 9223372036854775808 is accepted with a minus and out of range
  // without one. 18446744073709551615 would fit an unsigned 64-bit number, so that row shows that
  // the signed limit is checked separately.
  CheckKind<int64_t>(ParseInt,
                     {{"0", 0},
                      {"-3", -3},
                      {"+3", 3},
                      {"-0", 0},
                      {"-0x10", -16},
                      {"-010", -8},
                      {"-1_000", -1000},
                      {"9223372036854775807", kMax},
                      {"-9223372036854775808", kMin},
                      {"-0x8000000000000000", kMin}},
                     {{"", kParseError},
                      {"-", kParseError},
                      {"+", kParseError},
                      {"--1", kParseError},
                      {"+-1", kParseError},
                      {"-_1", kParseError},
                      {"1-", kParseError},
                      {"9223372036854775808", kOutOfRange},
                      {"-9223372036854775809", kOutOfRange},
                      {"18446744073709551615", kOutOfRange},
                      {"-99999999999999999999x", kOutOfRange}});
  EXPECT_EQ(IntText(-12), "-12");
  // The smallest value has no positive counterpart in int64_t, so writing it by negating first
  // would overflow.
  EXPECT_EQ(IntText(kMin), "-9223372036854775808");
}

// Strings are taken as they are, including empty text, text that looks like a flag, and bytes that
// are not valid UTF-8.
TEST(ValueTest, String) {
  // The length argument keeps the NUL byte, which would otherwise end the string.
  const std::string kTexts[] = {"", "off", "-test.v", std::string("\0\xff", 2)};
  for (const std::string& text : kTexts) {
    const Parsed<std::string> parsed = ParseString(text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*parsed.value, text);
    EXPECT_EQ(StringText(text), text);
  }
}

// The duration grammar has its own tests; here it matters that a refused duration gets the reason
// kParseError. "0" passes without a unit, "10" does not.
TEST(ValueTest, Duration) {
  CheckKind<int64_t>(ParseDurationValue,
                     {{"1h30m", 5400 * kSecond},
                      {".5s", kSecond / 2},
                      {"1.s", kSecond},
                      {"0", 0},
                      {"-5s", -5 * kSecond}},
                     {{"10", kParseError}, {"1d", kParseError}, {"", kParseError}});
}

// Stricter than Bool: only "true", "false" and the converter word are accepted, in exactly that
// case, so "1" and "t" fail here. The reason contains the refused text, so it differs from row to
// row.
TEST(ValueTest, Verbosity) {
  CheckKind<Verbosity>(ParseVerbosity,
                       {{"true", {true, false}},
                        {"false", {false, false}},
                        {std::string(base::run_text::kConverterWord), {true, true}}},
                       {{"1", "invalid flag -test.v=1"},
                        {"", "invalid flag -test.v="},
                        {"TRUE", "invalid flag -test.v=TRUE"},
                        {"t", "invalid flag -test.v=t"},
                        {"TOJSON", "invalid flag -test.v=TOJSON"}});
  EXPECT_EQ(VerbosityText({false, false}), "false");
  EXPECT_EQ(VerbosityText({true, false}), "true");
  // Verbose with converter is written as the converter word, which reads back to the same pair.
  EXPECT_EQ(VerbosityText({true, true}), base::run_text::kConverterWord);
}

TEST(ValueTest, DurationOrCountWithoutZero) {
  // CheckKind passes nothing but the text, so the lambda fixes the second argument. With false, a
  // zero count or duration is refused.
  auto parse = [](std::string_view text) { return ParseDurationOrCount(text, false); };
  // Values are listed as {duration, count}. A final lower-case x selects the count, and what
  // stands before it is plain decimal: "0x" is a count of zero rather than a hex prefix, and
  // "0x10x" and "1_0x" are invalid. "5X" does not end in that x, so it is judged as a duration and
  // gets the duration's reason.
  CheckKind<DurationOrCount>(parse,
                             {{"100x", {0, 100}},
                              {"+3x", {0, 3}},
                              {"007x", {0, 7}},  // the count is decimal, never octal
                              {"9223372036854775807x", {0, 9223372036854775807}},
                              {"2s", {2 * kSecond, 0}},
                              {"1m30s", {90 * kSecond, 0}}},
                             {{"0x", kInvalidCount},
                              {"x", kInvalidCount},
                              {"-x", kInvalidCount},
                              {"1.5x", kInvalidCount},
                              {"1_0x", kInvalidCount},
                              {"0x10x", kInvalidCount},
                              {"-1x", kInvalidCount},
                              {"9223372036854775808x", kInvalidCount},
                              {"0s", kInvalidDuration},
                              {"0", kInvalidDuration},
                              {"-1s", kInvalidDuration},
                              {"5X", kInvalidDuration},
                              {"5", kInvalidDuration},
                              {"", kInvalidDuration}});
}

// Allowing zero does not allow negative values: "-0x" passes because it equals zero, but "-1x" and
// "-1s" are still refused.
TEST(ValueTest, DurationOrCountWithZero) {
  auto parse = [](std::string_view text) { return ParseDurationOrCount(text, true); };
  CheckKind<DurationOrCount>(
      parse,
      {{"0", {0, 0}}, {"0s", {0, 0}}, {"0x", {0, 0}}, {"-0x", {0, 0}}, {"5s", {5 * kSecond, 0}}},
      {{"-1x", kInvalidCount}, {"-1s", kInvalidDuration}});
}

// The count is written if there is one, otherwise the duration. With both at zero the text is
// "0s", so a value given as "0x" is shown as "0s" afterwards.
TEST(ValueTest, DurationOrCountText) {
  EXPECT_EQ(DurationOrCountText({0, 100}), "100x");
  EXPECT_EQ(DurationOrCountText({kSecond, 0}), "1s");
  EXPECT_EQ(DurationOrCountText({60 * kSecond, 0}), "1m0s");
  EXPECT_EQ(DurationOrCountText({0, 0}), "0s");
}

}  // namespace
}  // namespace harness::flags
