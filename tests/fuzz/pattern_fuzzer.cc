// Any bytes as a name pattern: the checks, the listing and the compiler must answer with
// a pass or one of their error texts, quickly, and never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "harness/api/registry.h"
#include "harness/patterns/check.h"
#include "harness/patterns/listing.h"
#include "harness/patterns/name_matcher.h"
#include "harness/patterns/regexp.h"
#include "platform/console.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps its count to the text's length, so a text shorter than the prefix compares
  // unequal instead of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view pattern(reinterpret_cast<const char*>(data), size);
  using namespace harness::patterns;

  CompileResult compiled = Compile(pattern);
  // Exactly one of the two is set: a null regexp comes with an error text, a compiled one with an
  // empty text.
  Require((compiled.regexp == nullptr) == !compiled.error.empty());
  if (!compiled.regexp) Require(StartsWith(compiled.error, "error parsing regexp: "));
  if (compiled.regexp) (void)compiled.regexp->Search("non-empty");

  NameMatcher matcher;
  // The matcher is captured by reference, so the check and the listing below share one matcher and
  // whatever state the first leaves in it.
  MatchFunc match = [&matcher](std::string_view p, std::string_view n) {
    return matcher.Match(p, n);
  };
  if (auto line = CheckSelectionPattern(pattern, "-test.run", pattern, match)) {
    Require(StartsWith(*line, "testing: invalid regexp for "));
    // back() needs a non-empty string, which the prefix check just before guarantees.
    Require(line->back() == '\n');
  }

  harness::Registry registry;
  registry.tests.push_back({"TestAlpha", nullptr});
  registry.examples.push_back({"ExampleBeta", nullptr, "", false});
  base::StringStream out;
  if (auto line = ListMatchingNames(pattern, registry, match, out)) {
    Require(StartsWith(*line, "testing: invalid regexp in -test.list ("));
    // A bad pattern has to be reported before any name is written, so a failed listing leaves no
    // partial output.
    Require(out.text().empty());
  }
  return 0;
}
