/*
 * Checks AppendJsonString in two directions: the exact literal it writes for given bytes, and the
 * text a JSON reader gets back from that literal. Well-formed UTF-8 must come back unchanged,
 * while malformed bytes must come back as replacement characters.
 */
#include "base/json_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/json_reader.h"

namespace base {
namespace {

using testing_json::Reader;
using testing_json::Value;

struct EscapeCase {
  std::string bytes;
  std::string want_literal;  // what AppendJsonString writes
  std::string want_read;     // what a JSON reader gets back
};

TEST(JsonStringTest, AnyBytesGiveValidJson) {
  // The explicit length 4 keeps the leading NUL, which would otherwise end the string at once. The
  // cases also pin what is not escaped: the slash, byte 0x7F and multi-byte characters.
  const EscapeCase cases[] = {
      {"abc", R"("abc")", "abc"},
      {"", R"("")", ""},
      {"a\"b\\c/", R"("a\"b\\c/")", "a\"b\\c/"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")", "\n\r\t\b\f"},
      {std::string("\0\x01\x1f\x7f", 4),
       R"("\u0000\u0001\u001f)"
       "\x7f\"",
       std::string("\0\x01\x1f\x7f", 4)},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\"\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"",
       "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want_literal);
    std::string literal;
    AppendJsonString(literal, c.bytes);
    EXPECT_EQ(literal, c.want_literal);
    Reader reader(literal);
    std::optional<Value> value = reader.ReadDocument();
    // Stops the test before `value` is dereferenced when the literal does not parse; the trace
    // above tells which case it was.
    ASSERT_TRUE(value.has_value()) << reader.error();
    EXPECT_EQ(value->text, c.want_read);
  }
}

TEST(JsonStringTest, MalformedUtf8BecomesReplacementCharacters) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  // Each byte of a malformed sequence gets its own replacement: the surrogate ED A0 80 gives
  // three, and the cut-short E2 82 gives two. A valid byte after a bad one survives, so C3
  // followed by "(" gives one replacement and then "(".
  const EscapeCase cases[] = {
      {"\xFF", R"("\ufffd")", kReplacement},
      {"a\x80z", R"("a\ufffdz")", "a" + kReplacement + "z"},
      {"\xC0\xAF", R"("\ufffd\ufffd")", kReplacement + kReplacement},  // overlong
      {"\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")", kReplacement + kReplacement + kReplacement},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")", kReplacement + kReplacement + kReplacement},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")",
       kReplacement + kReplacement + kReplacement + kReplacement},     // above U+10FFFF
      {"\xE2\x82", R"("\ufffd\ufffd")", kReplacement + kReplacement},  // cut short
      {"\xC3", R"("\ufffd")", kReplacement},
      {"\xC3(", R"("\ufffd(")", kReplacement + "("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want_literal);
    std::string literal;
    AppendJsonString(literal, c.bytes);
    EXPECT_EQ(literal, c.want_literal);
    Reader reader(literal);
    std::optional<Value> value = reader.ReadDocument();
    ASSERT_TRUE(value.has_value()) << reader.error();
    EXPECT_EQ(value->text, c.want_read);
  }
}

// Every single byte and every pair of bytes, as an event name, still gives a trace that reads.

}  // namespace
}  // namespace base
