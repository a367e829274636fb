#pragma once

#include <string>
#include <string_view>

namespace harness::patterns {

// The form in which a pattern element is checked and shown: every space character becomes
// "_", printable characters stay, and the rest become escapes that the expression syntax
// mostly rejects on purpose. Bytes that are not UTF-8 read as U+FFFD.
//   "a b\t"        -> "a_b_"
//   "\x07\x08\x01" -> "\a\b\x01"
//   "\x7f"         -> "\x7f"
//   U+00AD         -> "\u00ad"           U+E0001 -> "\U000e0001"
//   "é", "名"       -> unchanged          "a\xffb" -> "a" U+FFFD "b"
std::string RewriteElement(std::string_view element);

// The same, appended to `out`, so that a caller can reuse one buffer.
void AppendRewritten(std::string_view element, std::string& out);

}  // namespace harness::patterns
