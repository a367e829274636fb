#pragma once

#include <string>
#include <string_view>

namespace base {

// Appends `bytes` to `out` as a JSON string literal, quotes included. Any bytes give valid
// JSON in UTF-8: well-formed UTF-8 passes through, quotes, backslashes and control
// characters are escaped, and each byte of a malformed sequence becomes U+FFFD.
//   abc        -> "abc"
//   a"b\c      -> "a\"b\\c"
//   line<LF>   -> "line\n"
//   <0x01>     -> "\u0001"
//   caf<0xC3 0xA9> -> "caf<0xC3 0xA9>"   (é unchanged)
//   <0xFF>x    -> "\ufffdx"
void AppendJsonString(std::string& out, std::string_view bytes);

}  // namespace base
