#pragma once

#include <cstdint>
#include <string_view>

namespace harness::patterns {

struct UnicodeTableSize {
  std::string_view name;
  int64_t size;
};

// Largest first, a little above the engine's program for each; a name not listed compiles
// below kOtherUnicodeTableSize.
inline constexpr UnicodeTableSize kUnicodeTableSizes[] = {
    {"L", 1200}, {"Lo", 940},     {"Ll", 830}, {"Lu", 800}, {"Mn", 580}, {"M", 560}, {"S", 450},
    {"So", 370}, {"Common", 360}, {"P", 340},  {"Po", 320}, {"Mc", 320}, {"N", 240},
};
inline constexpr int64_t kOtherUnicodeTableSize = 160;

// The engine's program size for the Unicode class "\pNAME" or "\p{NAME}", measured on the
// engine: the largest tables by name, and for every other name a size that none of them
// exceeds. A negated class ("\P", "\p{^NAME}", "[^\p...]") is given the same size, though
// the engine's program for it is larger, up to twice for "\P{N}" (see the calibration in
// tests/patterns/cost_model_test.cc).
//   "L" -> 1200;  "^Lu" -> 800;  "Greek" -> 160 (the default)
int64_t UnicodeClassSize(std::string_view name);

}  // namespace harness::patterns
