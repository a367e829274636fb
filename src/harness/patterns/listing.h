#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/stream.h"
#include "harness/api/registry.h"
#include "harness/patterns/check.h"

namespace harness::patterns {

// The listing step: checks the -test.list value as one expression (neither split nor
// rewritten), then writes each registry name that it matches, one line per write:
// tests, benchmarks, fuzz targets, examples, each in registry order. The skip pattern
// plays no part. Returns the error line instead when the pattern does not compile:
//   "a/[" -> "testing: invalid regexp in -test.list (\"a/[\"): error parsing regexp:
//             missing closing ]: `[`\n"  (one line)
std::optional<std::string> ListMatchingNames(std::string_view pattern, const Registry& registry,
                                             const MatchFunc& match, base::Stream& out);

}  // namespace harness::patterns
