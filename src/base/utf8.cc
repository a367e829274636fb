/*
 * Converts between UTF-8 bytes and code points, and from UTF-8 to UTF-16. Utf8ToUtf16 calls
 * DecodeUtf8Char in a loop and cuts off the reported size each time, so the decoder must report at
 * least 1 for input that is not empty. AppendUtf8 goes the other way and checks nothing.
 */
#include "base/utf8.h"

#include <cstddef>

namespace base {
namespace {

constexpr Utf8Char kInvalid{U'\uFFFD', 1, false};

bool IsContinuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return b >= lo && b <= hi;
}

}  // namespace

Utf8Char DecodeUtf8Char(std::string_view s) {
  if (s.empty()) return {U'\uFFFD', 0, false};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};

  // The allowed range of the second byte is what rules out overlong forms, surrogates
  // and values above U+10FFFF.
  int size = 0;
  char32_t value = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return kInvalid;
  }
  // Tested before the loop, so that s[i] stays within the input.
  if (s.size() < static_cast<size_t>(size)) return kInvalid;
  for (int i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (i == 1 ? !IsContinuation(b, lo, hi) : !IsContinuation(b)) return kInvalid;
    // Each continuation byte adds six bits: 0xC3 0xA9 starts at 3 and gives (3 << 6) | 0x29 =
    // 0xE9.
    value = (value << 6) | (b & 0x3F);
  }
  return {value, size, true};
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: a sequence never yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  while (!text.empty()) {
    Utf8Char r = DecodeUtf8Char(text);
    text.remove_prefix(static_cast<size_t>(r.size));
    if (r.value < 0x10000) {
      out += static_cast<char16_t>(r.value);
    } else {
      // The 20 bits left after subtracting 0x10000 are split into halves: U+1F600 leaves 0xF600,
      // whose halves 0x3D and 0x200 give 0xD83D and 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((r.value - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((r.value - 0x10000) & 0x3FF));
    }
  }
  return out;
}

}  // namespace base
