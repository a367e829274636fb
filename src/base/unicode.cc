#include "base/unicode.h"

#include <algorithm>
#include <iterator>

namespace base {
namespace {

struct CodeRange {
  char32_t lo;
  char32_t hi;
};

// Generated from the Unicode character database by gen/gen_printable.cc and committed, so
// that every build quotes alike; sorted and disjoint.
constexpr CodeRange kPrintable[] = {
#include "base/gen/printable_ranges.inc"
};

}  // namespace

bool IsPrintable(char32_t c) {
  // The last range whose start is not above c is the only one that can hold it.
  const auto* after = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), c,
                                       [](char32_t v, const CodeRange& r) { return v < r.lo; });
  if (after == std::begin(kPrintable)) return false;
  return c <= std::prev(after)->hi;
}

bool IsSpace(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace base
