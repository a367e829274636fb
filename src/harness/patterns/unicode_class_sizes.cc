/*
 * Prices a Unicode class by a linear search of a small table, ignoring one leading "^".
 */
#include "harness/patterns/unicode_class_sizes.h"

namespace harness::patterns {

int64_t UnicodeClassSize(std::string_view name) {
  if (!name.empty() && name[0] == '^') name.remove_prefix(1);
  for (const UnicodeTableSize& c : kUnicodeTableSizes) {
    if (name == c.name) return c.size;
  }
  return kOtherUnicodeTableSize;
}

}  // namespace harness::patterns
