#pragma once

#include <string>
#include <string_view>

namespace base {

// The quoted form that messages show for a value: the text between double quotes, with
// every character that is not printable (IsPrintable) written as an escape.
//   `a b`            -> `"a b"`
//   `say "hi"\`      -> `"say \"hi\"\\"`
//   "\t\n\x01\x7f"   -> `"\t\n\x01\x7f"`
//   "\xff" (invalid) -> `"\xff"`
//   "é", "µ", U+FFFD -> written as they are
//   U+00A0           -> `"\u00a0"`
//   U+E0001          -> `"\U000e0001"`
std::string Quote(std::string_view s);

}  // namespace base
