/*
 * Checks the parsers behind two settings, the shuffle seed and the list of CPU counts. Each takes
 * the flag's text and a fallback number, and returns either the parsed result or what was wrong
 * with the text: a full message for the seed, the offending piece for the list.
 */
#include "harness/run/settings_checks.h"

#include <gtest/gtest.h>

namespace harness::run {
namespace {

// A leading + is accepted, though std::from_chars itself takes none, and leading zeros stay
// decimal, so 007 is 7. Both ends of the int64_t range are valid.
TEST(ParseShuffleSeed, Seeds) {
  struct Case {
    const char* value;
    int64_t seed;
  } cases[] = {
      {"42", 42},
      {"+42", 42},
      {"-7", -7},
      {"0", 0},
      {"007", 7},
      {"on", 123456789},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The second argument is the seed that "on" stands for; the other rows show that a number
    // given in the flag ignores it.
    SeedResult r = ParseShuffleSeed(c.value, 123456789);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.seed, c.seed);
  }
}

// Words are case-sensitive, so "On" is parsed as a number and fails. One past either end of the
// range gets a message of its own. The raw string for the byte \xff expects it escaped, as a
// backslash and three characters.
TEST(ParseShuffleSeed, Rejected) {
  struct Case {
    const char* value;
    const char* error;
  } cases[] = {
      {"Off", R"(std::from_chars: parsing "Off": invalid syntax)"},
      {"On", R"(std::from_chars: parsing "On": invalid syntax)"},
      {"", R"(std::from_chars: parsing "": invalid syntax)"},
      {"+", R"(std::from_chars: parsing "+": invalid syntax)"},
      {"+-1", R"(std::from_chars: parsing "+-1": invalid syntax)"},
      {" 1", R"(std::from_chars: parsing " 1": invalid syntax)"},
      {"1_000", R"(std::from_chars: parsing "1_000": invalid syntax)"},
      {"0x10", R"(std::from_chars: parsing "0x10": invalid syntax)"},
      {"9223372036854775808",
       R"(std::from_chars: parsing "9223372036854775808": value out of range)"},
      {"-9223372036854775809",
       R"(std::from_chars: parsing "-9223372036854775809": value out of range)"},
      {"\xff", R"(std::from_chars: parsing "\xff": invalid syntax)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SeedResult r = ParseShuffleSeed(c.value, 1);
    // Has to be ASSERT, as the next line dereferences the optional.
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, c.error);
  }
}

// Pieces are trimmed, of multi-byte UTF-8 spaces too, and empty ones dropped, so "1,,2" gives 1
// and 2. If none is left, as in " , ,", the fallback 6 is the only entry. Repeats are kept, and
// values may exceed 32 bits.
TEST(ParseCpuList, Lists) {
  struct Case {
    const char* value;
    std::vector<int64_t> cpus;
  } cases[] = {
      {"", {6}},
      {"1,,2", {1, 2}},
      {" 2 ", {2}},
      {"\t3\n,\xc2\xa0"
       "4\xe3\x80\x80",
       {3, 4}},
      {" , ,", {6}},
      {"+5", {5}},
      {"1,1,1", {1, 1, 1}},
      {"2147483647", {2147483647}},
      {"2147483648", {2147483648}},
      {"9223372036854775807,1", {9223372036854775807, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CpuListResult r = ParseCpuList(c.value, 6);
    EXPECT_FALSE(r.invalid_piece);
    EXPECT_EQ(r.cpus, c.cpus);
  }
}

// The first bad piece is returned, already trimmed: "2, x ,0" gives "x", not "0". Zero and
// negative counts are refused, and a space inside a piece does not split it.
TEST(ParseCpuList, InvalidPieces) {
  struct Case {
    const char* value;
    const char* piece;
  } cases[] = {
      {"0", "0"},
      {"-1", "-1"},
      {"a", "a"},
      {"1.5", "1.5"},
      {"2, x ,0", "x"},
      {"9223372036854775808", "9223372036854775808"},
      {"1 2", "1 2"},
      {"0x2", "0x2"},
      {"\xff", "\xff"},
      {"+", "+"},
      {"-9223372036854775809", "-9223372036854775809"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CpuListResult r = ParseCpuList(c.value, 6);
    ASSERT_TRUE(r.invalid_piece);
    EXPECT_EQ(*r.invalid_piece, c.piece);
  }
}

}  // namespace
}  // namespace harness::run
