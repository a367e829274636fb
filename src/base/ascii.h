#pragma once

#include <string>

namespace base {

// The ASCII character classes and hexadecimal digits that the parsers and quoted forms
// share. Bytes and code points above 0x7F belong to no class here.

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

constexpr bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsOctalDigit(char32_t c) { return c >= '0' && c <= '7'; }
constexpr bool IsAsciiLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool IsHexDigit(char32_t c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The ASCII lowercase of `c`; any other character as it is.
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of a hexadecimal digit (either case): '7' -> 7, 'b' -> 11, 'F' -> 15. Only for
// characters that IsHexDigit accepts.
constexpr int HexDigitValue(char32_t c) {
  if (c <= '9') return static_cast<int>(c - '0');
  if (c <= 'F') return static_cast<int>(c - 'A' + 10);
  return static_cast<int>(c - 'a' + 10);
}

// Appends the low `digits` hexadecimal digits of `value`, lowercase, leading zeros kept.
//   (0x7, 2) -> "07"   (0xe9, 4) -> "00e9"   (0x1f600, 8) -> "0001f600"
inline void AppendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kLowerHexDigits[(value >> shift) & 0xF];
  }
}

}  // namespace base
