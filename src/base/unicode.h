#pragma once

#include <string_view>

#include "base/utf8.h"

namespace base {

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

}  // namespace base
