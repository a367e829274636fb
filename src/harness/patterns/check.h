#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "harness/patterns/split.h"

namespace harness::patterns {

// Name matching as the checks and the listing reach it: the dependency provider's
// operation, so that the harness never compiles a pattern itself. Whether `pattern` finds
// a match in `name`, or the pattern's syntax error text.
using MatchFunc =
    std::function<base::Result<bool>(std::string_view pattern, std::string_view name)>;

// Splits a selection or skip pattern, rewrites each alternative's elements and matches
// each against "non-empty", in order, until one fails to compile. Returns that failure's
// text, or nothing.
//   "A/[B", "-test.run" ->
//       "element 1 of -test.run (\"[B\"): error parsing regexp: missing closing ]: `[B`"
//   "A|B/(", "-test.run" ->
//       "alternation 1 of element 1 of -test.run (\"(\"): error parsing regexp: ..."
std::optional<std::string> CheckSplitPattern(std::string_view pattern, std::string_view flag_name,
                                             const MatchFunc& match);

// The check of a selection pattern under its flag name, then of the skip pattern under
// "-test.skip"; an empty pattern is not checked. Returns the message line for the first
// invalid one, "testing: invalid regexp for <error text>\n", or nothing. The caller
// prints it on the error stream and ends the process with status 1.
std::optional<std::string> CheckSelectionPattern(std::string_view pattern,
                                                 std::string_view flag_name, std::string_view skip,
                                                 const MatchFunc& match);

}  // namespace harness::patterns
