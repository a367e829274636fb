#include "harness/patterns/check.h"

#include "base/quote.h"
#include "base/run_text.h"
#include "harness/patterns/rewrite.h"
#include "harness/patterns/split.h"

namespace harness::patterns {
namespace {

constexpr std::string_view kProbeName = "non-empty";

// Whether a "|" splits the pattern after `from`, which starts an element.
bool SplitsLater(std::string_view pattern, size_t from) {
  while (from <= pattern.size()) {
    const Element element = NextElement(pattern, from);
    if (element.separator == '|') return true;
    if (element.separator == '\0') return false;
    from += element.text.size() + 1;
  }
  return false;
}

// Whether the element starting at `start` is `previous` again: the same bytes followed by a
// separator or the end. Elements start with both depths at 0, so the same bytes end at the
// same split.
bool RepeatsAt(std::string_view pattern, size_t start, std::string_view previous) {
  const size_t end = start + previous.size();
  return pattern.compare(start, previous.size(), previous) == 0 &&
         (end == pattern.size() || pattern[end] == '/' || pattern[end] == '|');
}

std::optional<std::string> CheckPattern(std::string_view pattern, std::string_view flag_name,
                                        const MatchFunc& match) {
  if (pattern.empty()) return std::nullopt;
  std::optional<std::string> error = CheckSplitPattern(pattern, flag_name, match);
  if (!error) return std::nullopt;
  return base::run_text::HarnessLine(std::string(base::run_text::kInvalidPattern) + "for " +
                                     *error);
}

}  // namespace

std::optional<std::string> CheckSplitPattern(std::string_view pattern, std::string_view flag_name,
                                             const MatchFunc& match) {
  // Elements are rewritten one at a time as they are checked; the rewrite has no effects,
  // so this is the same as rewriting a whole alternative first. Most elements are their
  // own rewrite and are checked in place.
  std::string rewritten;
  std::string_view passed;  // the raw text of the last element, once it passed
  size_t alternative = 0;
  size_t index = 0;
  size_t start = 0;
  while (true) {
    Element element;
    if (!passed.empty() && RepeatsAt(pattern, start, passed)) {
      // The same bytes scan, rewrite and compile the same way, and they passed: a pattern
      // that repeats one element many times is checked at the speed of a comparison.
      const size_t end = start + passed.size();
      element = {pattern.substr(start, passed.size()), end < pattern.size() ? pattern[end] : '\0'};
    } else {
      element = NextElement(pattern, start);
      std::string_view checked = element.text;
      if (!element.plain) {
        rewritten.clear();
        AppendRewritten(element.text, rewritten);
        checked = rewritten;
      }
      const base::Result<bool> result = match(checked, kProbeName);
      if (!result.ok()) {
        std::string text = "element " + std::to_string(index) + " of ";
        text.append(flag_name);
        text += " (" + base::Quote(checked) + "): " + result.error.text();
        const bool simple = alternative == 0 && element.separator != '|' &&
                            !SplitsLater(pattern, start + element.text.size() + 1);
        if (!simple) text = "alternation " + std::to_string(alternative) + " of " + text;
        return text;
      }
      passed = element.text;
    }
    start += element.text.size() + 1;
    if (element.separator == '\0') return std::nullopt;
    if (element.separator == '|') {
      ++alternative;
      index = 0;
    } else {
      ++index;
    }
  }
}

std::optional<std::string> CheckSelectionPattern(std::string_view pattern,
                                                 std::string_view flag_name, std::string_view skip,
                                                 const MatchFunc& match) {
  if (std::optional<std::string> line = CheckPattern(pattern, flag_name, match)) return line;
  return CheckPattern(skip, "-test.skip", match);
}

}  // namespace harness::patterns
