#include "harness/flags/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace harness::flags {
namespace {

struct DecodeCase {
  std::string bytes;
  char32_t value;
  int size;
};

TEST(DecodeRuneTest, ReadsValidSequences) {
  const DecodeCase kCases[] = {
      {"a", U'a', 1},
      {std::string("\0", 1), 0, 1},
      {"\x7f", 0x7F, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xc2\xb5s", 0xB5, 2},
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xee\x80\x80", 0xE000, 3},
      {"\xef\xbf\xbd", 0xFFFD, 3},
      {"\xef\xbf\xbf", 0xFFFF, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf0\x9f\x98\x80!", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
  };
  for (const DecodeCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const Rune r = DecodeRune(c.bytes);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.size, c.size);
  }
}

TEST(DecodeRuneTest, RefusesInvalidSequencesOneByteAtATime) {
  const std::string kCases[] = {
      "\x80",              // stray continuation byte
      "\xbf",              // stray continuation byte
      "\xc0\x80",          // overlong NUL
      "\xc1\xbf",          // overlong
      "\xe0\x9f\xbf",      // overlong three-byte form
      "\xf0\x8f\xbf\xbf",  // overlong four-byte form
      "\xed\xa0\x80",      // high surrogate
      "\xed\xbf\xbf",      // low surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xf5\x80\x80\x80",  // lead byte never used
      "\xff",
      "\xc2",          // truncated at the end
      "\xe2\x82",      // truncated at the end
      "\xf0\x9f\x98",  // truncated at the end
      "\xc2"
      "a",  // continuation expected
      "\xe2\x82"
      "a",  // continuation expected
  };
  for (const std::string& bytes : kCases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    const Rune r = DecodeRune(bytes);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.value, U'\uFFFD');
    EXPECT_EQ(r.size, 1);
  }
}

// Callers step through text by the size taken, so empty text must take nothing.
TEST(DecodeRuneTest, EmptyTextTakesNothing) {
  const Rune r = DecodeRune("");
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.size, 0);
}

TEST(IsPrintableTest, FollowsTheGeneralCategories) {
  struct Case {
    char32_t c;
    bool printable;
  };
  const Case kCases[] = {
      {U' ', true},       // the one printable space
      {U'~', true},       // Sm
      {U'a', true},       // Ll
      {0x00E9, true},     // Ll, é
      {0x0301, true},     // Mn, combining acute accent
      {0x0377, true},     // last of a range, followed by unassigned U+0378
      {0x0378, false},    // unassigned
      {0x4E00, true},     // first of the CJK ideograph block
      {0x9FFF, true},     // last of the CJK ideograph block
      {0xAC01, true},     // inside the Hangul syllable block
      {0xFFFD, true},     // So, the replacement character
      {0x1F600, true},    // So, emoji
      {0x20000, true},    // first of CJK extension B, an astral block
      {0x2A6DF, true},    // last of CJK extension B
      {0x0000, false},    // Cc
      {0x001F, false},    // Cc
      {0x007F, false},    // Cc
      {0x0085, false},    // Cc
      {0x00A0, false},    // Zs, no-break space
      {0x00AD, false},    // Cf, soft hyphen
      {0x2028, false},    // Zl
      {0x2029, false},    // Zp
      {0x3000, false},    // Zs, ideographic space
      {0x200B, false},    // Cf, zero width space
      {0xD800, false},    // Cs
      {0xE000, false},    // Co, first of the private use block
      {0xF8FF, false},    // Co, last of the private use block
      {0xFFFF, false},    // noncharacter
      {0xE0001, false},   // Cf, language tag
      {0x10FFFD, false},  // Co
      {0x110000, false},  // beyond Unicode
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.c));
    EXPECT_EQ(IsPrintable(c.c), c.printable);
  }
}

TEST(IsSpaceTest, IsTheFixedList) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                             0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  const char32_t others[] = {0x08, 0x0E, 0x1F, U'_', 0x180E, 0x200B, 0x2060, 0xFEFF, 0x1FFF};
  for (char32_t c : spaces) EXPECT_TRUE(IsSpace(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : others) EXPECT_FALSE(IsSpace(c)) << std::hex << static_cast<uint32_t>(c);
}

}  // namespace
}  // namespace harness::flags
