#include "base/quote.h"

#include "base/ascii.h"
#include "base/unicode.h"

namespace base {
namespace {

// The short escapes of the ASCII controls that have one: '\n' -> "\\n"; others -> "".
std::string_view ControlEscape(char32_t c) {
  switch (c) {
    case U'\a':
      return "\\a";
    case U'\b':
      return "\\b";
    case U'\f':
      return "\\f";
    case U'\n':
      return "\\n";
    case U'\r':
      return "\\r";
    case U'\t':
      return "\\t";
    case U'\v':
      return "\\v";
    default:
      return "";
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    const Utf8Char r = DecodeUtf8Char(s);
    const char32_t c = r.value;
    if (!r.valid) {
      // An invalid byte shows as itself, not as the U+FFFD it decodes to.
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[0]), 2);
    } else if (c == U'"' || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (IsPrintable(c)) {
      out.append(s.substr(0, r.size));
    } else if (c < 0x80) {
      const std::string_view escape = ControlEscape(c);
      if (!escape.empty()) {
        out += escape;
      } else {
        out += "\\x";
        AppendHex(out, c, 2);
      }
    } else if (c <= 0xFFFF) {
      out += "\\u";
      AppendHex(out, c, 4);
    } else {
      out += "\\U";
      AppendHex(out, c, 8);
    }
    s.remove_prefix(r.size);
  }
  out += '"';
  return out;
}

}  // namespace base
