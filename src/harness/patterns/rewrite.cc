/*
 * Rewrites an element in one pass that alternates between bulk copies of visible ASCII and single
 * decoded characters, appending to whatever the buffer already holds.
 */
#include "harness/patterns/rewrite.h"

#include "base/ascii.h"
#include "base/unicode.h"

namespace harness::patterns {
namespace {

void AppendEscape(std::string& out, char kind, char32_t value, int digits) {
  out += '\\';
  out += kind;
  base::AppendHex(out, value, digits);
}

}  // namespace

std::string RewriteElement(std::string_view element) {
  std::string out;
  AppendRewritten(element, out);
  return out;
}

void AppendRewritten(std::string_view element, std::string& out) {
  out.reserve(out.size() + element.size());
  size_t i = 0;
  while (i < element.size()) {
    // Test names are nearly always plain ASCII: copy runs of visible ASCII at once.
    size_t run = i;
    while (run < element.size() && element[run] > 0x20 && element[run] < 0x7F) ++run;
    // Bytes from 0x80 up end a run whether char is signed (they are negative) or unsigned (they
    // exceed 0x7F), so a multibyte character reaches the decoder whole.
    if (run > i) {
      out.append(element.data() + i, run - i);
      i = run;
      if (i == element.size()) break;
    }
    const base::Utf8Char r = base::DecodeUtf8Char(element.substr(i));
    const char32_t c = r.value;
    // Tested first, so that a tab becomes "_" and not the "\x09" that the control branch below
    // would give it.
    if (base::IsSpace(c)) {
      out += '_';
    } else if (!r.valid) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else if (base::IsPrintable(c)) {
      out.append(element.substr(i, r.size));
    } else if (c == 0x07) {
      out += "\\a";
    } else if (c == 0x08) {
      out += "\\b";
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscape(out, 'x', c, 2);
    } else if (c <= 0xFFFF) {
      AppendEscape(out, 'u', c, 4);
    } else {
      AppendEscape(out, 'U', c, 8);
    }
    i += r.size;
  }
}

}  // namespace harness::patterns
