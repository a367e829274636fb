#pragma once

#include <string>
#include <string_view>

namespace base {

// One character read from UTF-8 text.
struct Utf8Char {
  char32_t value;  // U+FFFD when the bytes are not valid UTF-8
  int size;        // bytes taken: 1 to 4, and 1 for an invalid byte
  bool valid;
};

// Decodes the first UTF-8 sequence of `s`. Overlong forms, surrogates, code points above
// U+10FFFF, stray continuation bytes and truncated sequences are invalid and take one byte.
//   "a..."          -> {U+0061, 1, true}
//   "\xC2\xB5..."   -> {U+00B5, 2, true}
//   "\xEF\xBF\xBD"  -> {U+FFFD, 3, true}   (the replacement character, written out)
//   "\xC0\x80"      -> {U+FFFD, 1, false}  (overlong)
//   "\xED\xA0\x80"  -> {U+FFFD, 1, false}  (surrogate)
//   "\xE2\x82"      -> {U+FFFD, 1, false}  (truncated)
//   ""              -> {U+FFFD, 0, false}
Utf8Char DecodeUtf8Char(std::string_view s);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF; a surrogate is written as
// it stands, so callers that may hold one replace it first).
//   U+0041 -> "A"    U+00E9 -> "\xC3\xA9"    U+1F600 -> "\xF0\x9F\x98\x80"
void AppendUtf8(std::string& out, char32_t c);

// The UTF-16 form of UTF-8 text, each byte that DecodeUtf8Char finds invalid read as U+FFFD.
//   "caf\xC3\xA9" -> u"caf\u00E9"    "\xF0\x9F\x98\x80" -> u"\xD83D\xDE00"
//   "a\xFF\xFEb"  -> u"a\uFFFD\uFFFDb"
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace base
