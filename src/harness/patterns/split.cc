/*
 * Finds the cuts in a pattern by counting open brackets and parentheses byte by byte. NextElement
 * returns a view into the pattern and the separator that ended it; SplitPattern calls it from just
 * past each separator and copies the views into lists. A "|" starts a new list, a "/" continues
 * the current one.
 */
#include "harness/patterns/split.h"

#include <array>

namespace harness::patterns {
namespace {

enum ByteKind : unsigned char { kPlain, kSyntax, kRewritten };

// Bytes the splitter looks at, and bytes the element rewrite may change.
constexpr std::array<ByteKind, 256> kByteKinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (int b = 0; b < 256; ++b) kinds[b] = (b > 0x20 && b < 0x7F) ? kPlain : kRewritten;
  // Set after the ranges, to override kPlain. These bytes stop the skipping loop but do not make
  // an element less plain.
  for (unsigned char b : {'\\', '[', ']', '(', ')', '/', '|'}) kinds[b] = kSyntax;
  return kinds;
}();

}  // namespace

Element NextElement(std::string_view pattern, size_t start) {
  const size_t n = pattern.size();
  int brackets = 0;
  int parens = 0;
  bool plain = true;
  for (size_t i = start; i < n; ++i) {
    while (i < n && kByteKinds[static_cast<unsigned char>(pattern[i])] == kPlain) ++i;
    if (i == n) break;
    switch (pattern[i]) {
      case '\\':
        ++i;
        if (i < n && kByteKinds[static_cast<unsigned char>(pattern[i])] == kRewritten) {
          plain = false;
        }
        break;
      case '[':
        ++brackets;
        break;
      case ']':
        // This count stops at zero, while the one for parentheses may go negative: "a)/b" reaches
        // the slash with parens at -1, so nothing is cut.
        if (brackets > 0) --brackets;
        break;
      case '(':
        if (brackets == 0) ++parens;
        break;
      case ')':
        if (brackets == 0) --parens;
        break;
      case '/':
      case '|':
        if (brackets == 0 && parens == 0) {
          return Element{pattern.substr(start, i - start), pattern[i], plain};
        }
        break;
      default:
        plain = false;
        break;
    }
  }
  return Element{pattern.substr(start), '\0', plain};
}

SplitForm SplitPattern(std::string_view pattern) {
  SplitForm split(1);
  size_t start = 0;
  while (true) {
    const Element element = NextElement(pattern, start);
    split.back().emplace_back(element.text);
    if (element.separator == '\0') return split;
    if (element.separator == '|') split.emplace_back();
    // After a final separator this equals the pattern's size, and the next call returns the empty
    // last element of "A/".
    start += element.text.size() + 1;
  }
}

}  // namespace harness::patterns
