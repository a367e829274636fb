/*
 * Walks the input once from the front, handing bytes of 0x80 and above to DecodeUtf8Char and
 * escaping ASCII itself.
 */
#include "base/json_text.h"

#include "base/ascii.h"
#include "base/utf8.h"

namespace base {

void AppendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  while (!bytes.empty()) {
    unsigned char c = static_cast<unsigned char>(bytes[0]);
    if (c >= 0x80) {
      Utf8Char decoded = DecodeUtf8Char(bytes);
      if (decoded.valid) {
        out.append(bytes.data(), static_cast<size_t>(decoded.size));
      } else {
        out += "\\ufffd";
      }
      // An invalid sequence has size 1, so decoding resumes at the very next byte; the input is
      // not empty here, so the size is never 0 and the loop advances.
      bytes.remove_prefix(static_cast<size_t>(decoded.size));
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
          out += kLowerHexDigits[c >> 4];
          out += kLowerHexDigits[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    bytes.remove_prefix(1);
  }
  out += '"';
}

}  // namespace base
