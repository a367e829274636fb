#include "harness/patterns/rewrite.h"

#include <gtest/gtest.h>

namespace harness::patterns {
namespace {

struct RewriteCase {
  std::string_view element;
  std::string_view rewritten;
};

TEST(RewriteElementTest, RewritesCharacterByCharacter) {
  const RewriteCase kCases[] = {
      {"", ""},
      {"TestFoo/[a-z]+", "TestFoo/[a-z]+"},
      // The whole space list becomes underscores, controls and no-break spaces included.
      {" ", "_"},
      {"   ", "___"},
      {"a b", "a_b"},
      {"\t\n\v\f\r", "_____"},
      {"\u0085\u00a0\u1680", "___"},
      {"\u2000\u2005\u200a", "___"},
      {"\u2028\u2029\u202f\u205f\u3000", "_____"},
      // Printable characters, non-ASCII ones too, stay as they are.
      {"é名\u0301😀", "é名\u0301😀"},
      {"\ufffd", "\ufffd"},
      // Bell and backspace have short escapes; other controls and DEL take \x.
      {std::string_view("\x07\x08", 2), "\\a\\b"},
      {std::string_view("\x00", 1), "\\x00"},
      {"\x01\x1b\x1f\x7f", "\\x01\\x1b\\x1f\\x7f"},
      // Other unprintable characters take \u or \U with lower-case digits.
      {"\u00ad", "\\u00ad"},
      {"\u200b\u2060\ue000", "\\u200b\\u2060\\ue000"},
      {"\U000e0001", "\\U000e0001"},
      {"\U0010fffd", "\\U0010fffd"},
      // A byte that is not UTF-8 reads as U+FFFD, which is printable.
      {"a\xffz", "a\ufffdz"},
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},
      {"\xe2\x82", "\ufffd\ufffd"},
  };
  for (const RewriteCase& c : kCases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(RewriteElement(c.element), c.rewritten);
  }
}

}  // namespace
}  // namespace harness::patterns
