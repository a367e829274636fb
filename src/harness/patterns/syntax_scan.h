#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace harness::patterns {

// How deep groups may nest. Every group that the syntax opens counts one level, capturing
// or not: "(a)", "(?:a)", "(?i:a)", "(?P<n>a)"; a flag group such as "(?i)" opens none.
inline constexpr int kMaxNesting = 1000;

// The largest estimated cost of a pattern that the engine is given; see ScanPattern.
// Measured on a 2.6 GHz core: the costliest patterns under it compile (and match once)
// within about 100 ms and 35 MiB of peak memory, and the engine parses any text under it
// within about 25 ms, so that a rejection after the engine has judged a text is quick too.
inline constexpr int64_t kMaxCost = 200'000;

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
  int64_t cost = 0;  // the estimate, in program instructions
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
// The cost estimate is in program instructions, and measures the engine's work:
//   - a literal costs its UTF-8 length (4 under (?i)); "." 12; a class 1 plus the sum of
//     its ranges and named parts (\d 8, \D 16, \pL 1200, other Unicode tables by their
//     size); under (?i) a class costs three times that, more for ranges that span many
//     code points; a capture 2;
//   - a repetition multiplies what it repeats; x{n,m} adds m-n nested optional copies, and
//     the compiler's time grows with the square of their number, so the square is charged
//     too; the engine merges "a?a?a?" into "a{0,3}", so runs of one character add up;
//   - branches that end in a loop or an optional copy, or that the engine reduces to an
//     empty rest after factoring out a common prefix ("ab|ab", "ab|abc"), lead by empty
//     paths into one place, and the compiler visits all of them from each: the square of
//     their number is charged;
//   - closing a non-capturing group copies its content into the enclosing one, and "[:"
//     without a later ":]" makes the parser rescan the rest: both are charged.
ScanResult ScanPattern(std::string_view pattern);

}  // namespace harness::patterns
