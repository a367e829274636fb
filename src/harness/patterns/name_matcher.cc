/*
 * Takes the calls that the inline Match cannot answer from memory, compiling or searching again
 * only where the pattern or name has changed.
 */
#include "harness/patterns/name_matcher.h"

namespace harness::patterns {

base::Result<bool> NameMatcher::MatchAgain(std::string_view pattern, std::string_view name) {
  if (regexp_ == nullptr || pattern_ != pattern) {
    pattern_.assign(pattern);
    ++compiles_;
    CompileResult compiled = Compile(pattern);
    regexp_ = std::move(compiled.regexp);
    // Cleared before the failure return, since pattern_ already holds the new text.
    name_known_ = false;
    if (regexp_ == nullptr) return {false, base::Error::Of(std::move(compiled.error))};
  }
  if (!name_known_ || name_ != name) {
    name_.assign(name);
    name_matched_ = regexp_->Search(name);
    name_known_ = true;
  }
  return {name_matched_, base::Error::None()};
}

}  // namespace harness::patterns
