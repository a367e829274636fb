#include "harness/run/selector.h"

#include "harness/patterns/rewrite.h"

namespace harness::run {
namespace {

// Split and rewritten as the pattern check saw it, so that selection compiles what was
// checked (and the match memory finds it).
patterns::SplitForm Prepare(std::string_view pattern) {
  if (pattern.empty()) return {};
  patterns::SplitForm split = patterns::SplitPattern(pattern);
  for (auto& alternative : split) {
    for (auto& element : alternative) element = patterns::RewriteElement(element);
  }
  return split;
}

}  // namespace

Selector::Selector(std::string_view pattern, std::string_view skip, patterns::MatchFunc match)
    : pattern_(pattern), skip_pattern_(skip), match_(std::move(match)) {}

bool Selector::Selects(std::string_view name) {
  if (!prepared_) {
    select_ = Prepare(pattern_);
    skip_ = Prepare(skip_pattern_);
    prepared_ = true;
  }
  if (!select_.empty() && !AnyMatches(select_, name, false)) return false;
  return skip_.empty() || !AnyMatches(skip_, name, true);
}

bool Selector::AnyMatches(const patterns::SplitForm& split, std::string_view name,
                          bool whole_only) const {
  for (const auto& alternative : split) {
    if (whole_only && alternative.size() != 1) continue;
    if (match_(alternative.front(), name).value) return true;
  }
  return false;
}

}  // namespace harness::run
