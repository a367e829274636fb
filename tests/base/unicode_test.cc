#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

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
}  // namespace base
