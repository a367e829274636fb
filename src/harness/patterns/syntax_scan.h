#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "harness/patterns/cost_model.h"

namespace harness::patterns {

// How deep groups may nest. Every group that the syntax opens counts one level, capturing
// or not: "(a)", "(?:a)", "(?i:a)", "(?P<n>a)"; a flag group such as "(?i)" opens none.
inline constexpr int kMaxNesting = 1000;

// Where the engine, left alone, would answer other than this syntax promises, or would do
// unbounded work first. The engine judges the text before `cut`: an error it finds there
// comes first; otherwise this one stands.
struct ScanFinding {
  size_t cut = 0;
  bool cut_in_class = false;  // a missing "]" in the text before `cut` is then expected
  std::string_view kind;
  std::string_view fragment;
};

struct ScanResult {
  std::optional<ScanFinding> finding;
  // Offsets of the "<" of valid "(?<name>" groups; the engine knows only "(?P<name>".
  std::vector<size_t> name_opens;
  // The engine's unanchored search turns to a reverse program when the expression ends in
  // "$" or "\z"; an empty group appended after a clean end keeps it forward-only.
  bool append_empty_group = false;
  int64_t cost = 0;  // the estimate, in program instructions, as far as the scan went
};

// One linear pass over a pattern that follows the engine's own reading of it: the same
// tokens, the same places where a character is decoded, the same escape rules. It stops at
// the first finding:
//   "a\Cb"           -> invalid escape sequence `\C`, cut 1
//   "\x{"            -> invalid escape sequence `\x{`, cut 0
//   "x{1000000000}"  -> invalid repeat count `{1000000000}` (the engine reads a literal)
//   "x*{1000000000}" -> invalid nested repetition operator `*{1000000000}`
//   "(?<n>a)"        -> no finding; name_opens {2}
//   "(?<n", "(?<=a)" -> invalid named capture, fragment to the end
//   "(?<>a)"         -> invalid named capture `(?<>`; "(?P<é>a)" likewise (names are ASCII)
//   "a\xffb"         -> invalid UTF-8 `\xffb`; the surrogate "\xed\xa0\x80" likewise
//   1001 "(" deep    -> expression nests too deeply, whole pattern
//   "\pL" x 300      -> expression too large, whole pattern, cut at the crossing "\pL"
// and leaves every other error to the engine, which reports those as this syntax does.
//
// The cost is CostModel's estimate (cost_model.h), checked against kMaxCost.
ScanResult ScanPattern(std::string_view pattern);

}  // namespace harness::patterns
