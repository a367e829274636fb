#pragma once

#include <string_view>

namespace harness::flags {

// One character read from UTF-8 text.
struct Rune {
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
Rune DecodeRune(std::string_view s);

// True for the characters of general categories L, M, N, P and S, and for U+0020; false
// for controls, format characters, other spaces (U+00A0, U+2028...), surrogates, private
// use and unassigned code points.
//   'a', U+00E9, U+0301 (combining acute), U+FFFD, U+1F600 -> true
//   U+0000, U+007F, U+00A0, U+00AD (soft hyphen), U+E000, U+E0001 -> false
bool IsPrintable(char32_t c);

// The space characters that pattern elements turn into "_" and that are trimmed from
// -test.cpu pieces: a fixed list, independent of the Unicode version.
//   U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
//   U+202F, U+205F, U+3000 -> true; U+200B (zero width space), U+FEFF -> false
bool IsSpace(char32_t c);

}  // namespace harness::flags
