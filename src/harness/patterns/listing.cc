/*
 * Writes the registered names that a pattern matches, after one trial match has shown that it
 * compiles, so that a bad pattern returns an error line before any output.
 */
#include "harness/patterns/listing.h"

#include "base/quote.h"
#include "base/run_text.h"

namespace harness::patterns {
namespace {

template <typename Entry>
void ListMatching(std::string_view pattern, const std::vector<Entry>& entries,
                  const MatchFunc& match, base::Stream& out) {
  for (const Entry& entry : entries) {
    // Only the value is read: the trial match in ListMatchingNames has already ruled out a pattern
    // that does not compile.
    if (!match(pattern, entry.name).value) continue;
    out.Write(entry.name + "\n");
  }
}

}  // namespace

std::optional<std::string> ListMatchingNames(std::string_view pattern, const Registry& registry,
                                             const MatchFunc& match, base::Stream& out) {
  // Whether this name matches is ignored; only the error counts. A bad pattern is thus reported
  // even when the registry is empty.
  const base::Result<bool> checked = match(pattern, "non-empty");
  if (!checked.ok()) {
    return base::run_text::HarnessLine(std::string(base::run_text::kInvalidPattern) +
                                       "in -test.list (" + base::Quote(pattern) +
                                       "): " + checked.error.text());
  }
  ListMatching(pattern, registry.tests, match, out);
  ListMatching(pattern, registry.benchmarks, match, out);
  ListMatching(pattern, registry.fuzz_targets, match, out);
  ListMatching(pattern, registry.examples, match, out);
  return std::nullopt;
}

}  // namespace harness::patterns
