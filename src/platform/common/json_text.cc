/*
 * Turns bytes of any content into one quoted JSON string that is valid UTF-8 itself.
 * AppendJsonString eats the input from the front: a byte of 0x80 or more goes through
 * SequenceLength, which checks a whole sequence before it is copied, and ASCII bytes are copied or
 * escaped. Each turn of the loop removes at least one byte, so it ends on every input.
 */
#include "platform/common/json_text.h"

namespace platform::internal {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `s` (lead byte >= 0x80), or
// 0 when it is malformed: overlong forms, surrogates and code points above U+10FFFF are.
size_t SequenceLength(std::string_view s) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = at(0);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 80 AF would spell "/", which fits in one byte, so its second byte 0x80 is refused here.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Comes before at(1), since a sequence cut off by the end of the input must not be read past it.
  if (s.size() < length) return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(at(i))) return 0;
  }
  return length;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  while (!bytes.empty()) {
    unsigned char c = static_cast<unsigned char>(bytes[0]);
    if (c >= 0x80) {
      size_t length = SequenceLength(bytes);
      if (length == 0) {
        out += "\\ufffd";
        length = 1;
      } else {
        out.append(bytes.data(), length);
      }
      bytes.remove_prefix(length);
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    bytes.remove_prefix(1);
  }
  out += '"';
}

}  // namespace platform::internal
