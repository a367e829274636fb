#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

struct DecodeCase {
  std::string bytes;
  char32_t value;
  int size;
};

TEST(DecodeUtf8CharTest, ReadsValidSequences) {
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
    const Utf8Char r = DecodeUtf8Char(c.bytes);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.size, c.size);
  }
}

TEST(DecodeUtf8CharTest, RefusesInvalidSequencesOneByteAtATime) {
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
    const Utf8Char r = DecodeUtf8Char(bytes);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.value, U'\uFFFD');
    EXPECT_EQ(r.size, 1);
  }
}

// Callers step through text by the size taken, so empty text must take nothing.
TEST(DecodeUtf8CharTest, EmptyTextTakesNothing) {
  const Utf8Char r = DecodeUtf8Char("");
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.size, 0);
}

TEST(Utf8ToUtf16Test, ConvertsEachCharacterAndReplacesInvalidBytes) {
  const struct {
    std::string bytes;
    std::u16string units;
  } kCases[] = {
      {"", u""},
      {"PASS\n", u"PASS\n"},
      {"\x16PASS", u"\x16PASS"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"caf\xc3\xa9", u"caf\u00e9"},
      {"\xe6\x97\xa5\xe6\x9c\xac", u"\u65e5\u672c"},
      {"\xef\xbf\xbf", u"\uffff"},
      // Past U+FFFF: a surrogate pair.
      {"\xf0\x9f\x98\x80!", u"\xd83d\xde00!"},
      {"\xf4\x8f\xbf\xbf", u"\xdbff\xdfff"},
      // Each invalid byte on its own.
      {"a\xff\xfe"
       "b",
       u"a\ufffd\ufffdb"},
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
      {"\xf0\x9f\x98", u"\ufffd\ufffd\ufffd"},
      {"\xc0\x80x", u"\ufffd\ufffdx"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.units);
  }
}

}  // namespace
}  // namespace base
