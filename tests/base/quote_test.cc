#include "base/quote.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/unicode.h"
#include "base/utf8.h"

namespace base {
namespace {

struct QuoteCase {
  std::string in;
  std::string out;
};

TEST(QuoteTest, WritesTheQuotedForm) {
  const QuoteCase kCases[] = {
      {"", R"("")"},
      {"abc 123", R"("abc 123")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x1f", 4), R"("\x00\x01\x1b\x1f")"},
      {"\x7f", R"("\x7f")"},
      // Invalid UTF-8 shows each offending byte, never the replacement character.
      {"\xff", R"("\xff")"},
      {"a\xc3(b", R"("a\xc3(b")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      // Printable non-ASCII characters, combining marks included, stay as they are.
      {"h\xc3\xa9llo", "\"h\xc3\xa9llo\""},
      {"e\xcc\x81", "\"e\xcc\x81\""},
      {"\xc2\xb5s", "\"\xc2\xb5s\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      // Unprintable non-ASCII characters are escaped by code point.
      {"\xc2\x85", R"("\u0085")"},
      {"a\xc2\xa0z", R"("a\u00a0z")"},
      {"\xc2\xad", R"("\u00ad")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xee\x80\x80", R"("\ue000")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xf4\x8f\xbf\xbd", R"("\U0010fffd")"},
  };
  for (const QuoteCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(Quote(c.in), c.out);
  }
}

// Reads a quoted form back; fails the test on anything the quoted form never holds.
std::string Unquote(const std::string& q) {
  EXPECT_GE(q.size(), 2u);
  EXPECT_EQ(q.front(), '"');
  EXPECT_EQ(q.back(), '"');
  std::string out;
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    if (q[i] == '"') ADD_FAILURE() << "bare quote at " << i;
    if (q[i] != '\\') {
      out += q[i];
      continue;
    }
    const char e = q[++i];
    const std::string kSimple = "abfnrtv";
    const std::string kSimpleValues = "\a\b\f\n\r\t\v";
    if (e == '"' || e == '\\') {
      out += e;
    } else if (kSimple.find(e) != std::string::npos) {
      out += kSimpleValues[kSimple.find(e)];
    } else if (e == 'x' || e == 'u' || e == 'U') {
      const size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      const std::string hex = q.substr(i + 1, digits);
      EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
      const auto value = static_cast<char32_t>(std::stoul(hex, nullptr, 16));
      if (e == 'x') {
        out += static_cast<char>(value);
      } else {
        base::AppendUtf8(out, value);
      }
      i += digits;
    } else {
      ADD_FAILURE() << "unknown escape \\" << e;
    }
  }
  return out;
}

// Whatever the bytes, the quoted form reads back to them and holds only printable
// characters, so a message line can never be broken or garbled by a value.
TEST(QuoteTest, RoundTripsArbitraryBytes) {
  std::mt19937 random(20240607);
  std::uniform_int_distribution<int> length(0, 12);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 5000; ++round) {
    std::string in;
    for (int n = length(random); n > 0; --n) in += static_cast<char>(byte(random));
    // Valid multi-byte characters are rare among random bytes; add a few by hand.
    if (round % 3 == 0) {
      auto c = static_cast<char32_t>(random() % 0x110000);
      if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;  // surrogates have no UTF-8 form
      base::AppendUtf8(in, c);
    }
    SCOPED_TRACE(testing::PrintToString(in));
    const std::string quoted = Quote(in);
    EXPECT_EQ(Unquote(quoted), in);
    std::string_view rest(quoted);
    while (!rest.empty()) {
      const Utf8Char r = DecodeUtf8Char(rest);
      ASSERT_TRUE(r.valid);
      ASSERT_TRUE(IsPrintable(r.value));
      rest.remove_prefix(r.size);
    }
  }
}

}  // namespace
}  // namespace base
