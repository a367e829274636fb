#pragma once

#include <string>
#include <string_view>

#include "base/stream.h"
#include "harness/flags/flag_set.h"

namespace harness::flags {

// A usage text split into the argument word and the text shown: the first pair of
// back-quotes marks the word and is removed; without such a pair the word is the kind's.
//   ("write a cpu profile to `file`", kString) -> {"file", "write a cpu profile to file"}
//   ("for `d` or Nx if `d` is...", kDurationOrCount) -> {"d", "for d or Nx if `d` is..."}
//   ("directory where ...", kString)            -> {"string", "directory where ..."}
//   ("verbose: print additional output", kVerbosity) -> {"", unchanged}
struct ShownUsage {
  std::string arg_word;
  std::string text;
};
ShownUsage ShowUsage(std::string_view usage, Kind kind);

// One entry of the listing, line end included:
//   "  -test.count n\n    \trun tests and benchmarks n times (default 1)\n"
// The default suffix appears only when the default text differs from the kind's zero text,
// quoted for text flags: ` (default "off")`.
std::string UsageEntry(const Flag& flag, std::string_view default_text);

// Writes "Usage of PROGRAM:" and then every flag's entry in byte order of names, the
// heading and each entry in a write of its own.
void WriteUsage(base::Stream& err, std::string_view program, const FlagSet& flags);

}  // namespace harness::flags
