#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The lexing helpers of the pre-scan (syntax_scan.h): small readers that follow the
// engine's own rules for escapes, counts, group names and class names, and say nothing
// about what a construct costs.
namespace harness::patterns {

inline constexpr size_t kNoOffset = std::string_view::npos;

// Offset of the first byte of `text` that does not start valid UTF-8, or kNoOffset.
//   "ab"  -> kNoOffset;  "a\xffb" -> 1;  "\xed\xa0\x80" (a surrogate) -> 0
size_t FirstInvalidUtf8(std::string_view text);

// A name that the engine takes for a named group: ASCII letters, digits and "_".
//   "n", "_1", "Name" -> true;  "", "a-b", "é" -> false
bool IsValidGroupName(std::string_view name);

// A POSIX class the engine knows, written with its brackets, negated or not.
//   "[:alpha:]", "[:^digit:]" -> true;  "[:Alpha:]", "[::]" -> false
bool IsPosixClass(std::string_view name);

// A counted repetition "{n}", "{n,}" or "{n,m}" at `start` (its "{"), with the lazy "?"
// after it, as the engine reads one: counts without leading zeros, whose values stop
// growing at 100000 (far above any the engine takes). False where the engine reads the
// brace as a literal.
//   "{2}"    -> lo 2, hi 2, end 3;  "{2,}?" -> lo 2, hi -1, end 5;  "{2,5}" -> hi 5
//   "{01}", "{,5}", "{2", "{a}" -> false
//   "{1000000000}" -> too_long: the engine reads no count of ten digits or more
struct CountRead {
  int64_t lo = 0;
  int64_t hi = 0;  // -1 for "{n,}"
  bool too_long = false;
  size_t end = 0;
};
bool ReadCountedRepeat(std::string_view s, size_t start, CountRead* out);

// What reading a flag group "(?flags)" or "(?flags:" gave; flags are i, m, s, U and one
// "-" followed by at least one.
//   "(?i)"   -> flags, fold true, end 4;   "(?-i:" -> group, fold false, end 5
//   "(?m)"   -> flags, fold unset;         "(?x)", "(?-)", "(?i" -> rejected
struct FlagsRead {
  enum class Outcome {
    kFlags,     // "(?flags)": they hold from here to the end of the enclosing group
    kGroup,     // "(?flags:": a non-capturing group with the flags inside
    kRejected,  // the engine rejects it and will say so itself
    kBadUtf8,   // invalid UTF-8 at `bad_at`, which the engine reports up to the end
  };
  Outcome outcome = Outcome::kRejected;
  std::optional<bool> fold;  // case folding set ("i") or cleared ("-i")
  size_t end = 0;            // where reading goes on from
  size_t bad_at = kNoOffset;
};
FlagsRead ReadFlags(std::string_view s, size_t start);

// What reading one escape that stands for a character gave.
struct EscapeRead {
  enum class Outcome {
    kCharacter,   // `character` it stands for; the engine accepts it
    kRejected,    // the engine rejects it and will say so itself
    kBadUtf8,     // invalid UTF-8 at `bad_at`, which the engine reports up to the end
    kOpenHexEnd,  // "\x{" at the very end, which the engine calls a bad escape
  };
  Outcome outcome = Outcome::kRejected;
  size_t end = 0;  // where reading goes on from
  char32_t character = 0;
  size_t bad_at = kNoOffset;
};

// Reads the escape whose backslash is at `start`, in or out of a class alike: octal
// escapes with a leading 0 or two more digits, "\x" with two hex digits or a braced
// number up to U+10FFFF, the letters a f n r t v, and a backslash before any other ASCII
// character that is neither a letter nor a digit.
//   "\141"   -> 'a', end 4;    "\1"  -> rejected (a back reference), end 2
//   "\x{41}" -> 'A', end 6;    "\x4" -> rejected, end 3
//   "\."     -> '.', end 2;    "\q"  -> rejected, end 2;  "\" -> rejected, end 1
//   "\x{"    -> open hex end;  "\" and the byte 0xFF -> bad UTF-8 at 1
EscapeRead ReadEscape(std::string_view s, size_t start);

// A forward-only search: the scan asks with ever larger starting points, so each byte is
// looked at about once however many times the scan asks.
class ForwardFind {
 public:
  explicit ForwardFind(std::string_view needle) : needle_(needle) {}
  size_t From(std::string_view text, size_t from) {
    if (!asked_ || (found_ != kNoOffset && found_ < from)) {
      found_ = text.find(needle_, from);
      asked_ = true;
    }
    return found_;
  }

 private:
  std::string_view needle_;
  size_t found_ = kNoOffset;
  bool asked_ = false;
};

// The first invalid UTF-8 at or after a point, forward-only like ForwardFind.
class ForwardInvalid {
 public:
  size_t From(std::string_view text, size_t from) {
    if (from_ == kNoOffset || (found_ != kNoOffset && found_ < from)) {
      const size_t rel = FirstInvalidUtf8(text.substr(from));
      found_ = rel == kNoOffset ? kNoOffset : from + rel;
      from_ = from;
    }
    return found_;
  }

 private:
  size_t from_ = kNoOffset;
  size_t found_ = kNoOffset;
};

// What reading the name of a Unicode class "\pN", "\p{Name}" (or "\P...") gave.
//   "\pL"       -> name "L", end 3;   "\p{^Greek}" -> name "^Greek", end 10
//   "\p", "\p{L" -> rejected, end at the end of the text
//   "\p{" and the byte 0xFF and "}" -> bad UTF-8 from 3 to 4
//   "\p{L" and a byte 0xFF anywhere after it, no "}" -> bad UTF-8 from there to the end
struct ClassNameRead {
  enum class Outcome {
    kName,      // `name`; the engine may still not know it
    kRejected,  // the engine rejects it and will say so itself
    kBadUtf8,   // invalid UTF-8 from `bad_at` to `bad_end`, which the engine reports
  };
  Outcome outcome = Outcome::kRejected;
  std::string_view name;
  size_t end = 0;  // where reading goes on from
  size_t bad_at = kNoOffset;
  size_t bad_end = kNoOffset;
};
// `close_brace` finds "}" and `invalid` invalid UTF-8, both in `s`.
ClassNameRead ReadUnicodeClassName(std::string_view s, size_t start, ForwardFind& close_brace,
                                   ForwardInvalid& invalid);

}  // namespace harness::patterns
