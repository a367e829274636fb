#pragma once

#include <cstdint>
#include <string_view>

namespace harness::patterns {

// The engine's program size for the Unicode class "\pNAME" or "\p{NAME}" (negated with
// "^" alike), measured on the engine: the largest tables by name, and for every other name
// a size that none of them exceeds.
//   "L" -> 1200;  "^Lu" -> 800;  "Greek" -> 160 (the default)
int64_t UnicodeClassSize(std::string_view name);

}  // namespace harness::patterns
