/*
 * Reads single constructs of the expression syntax for a scan that runs ahead of the engine. The
 * readers for escapes, flags and class names take the text and the offset where the construct
 * opens, and return an outcome with the offset to go on from. Their results start out as rejected,
 * so a bare return of `out` midway is a rejection. Invalid UTF-8 is reported apart, with its own
 * offset, as soon as a reader decodes it.
 */
#include "harness/patterns/syntax_lex.h"

#include "base/ascii.h"
#include "base/utf8.h"

namespace harness::patterns {
namespace {

using Outcome = EscapeRead::Outcome;

using base::HexDigitValue;
using base::IsAsciiLetter;
using base::IsDigit;
using base::IsHexDigit;
using base::IsOctalDigit;

// Leaves `end` at 0, so a caller has to go by `bad_at` for this outcome.
EscapeRead BadUtf8(size_t at) {
  EscapeRead out;
  out.outcome = Outcome::kBadUtf8;
  out.bad_at = at;
  return out;
}

// "\x" followed by two hex digits or by hex digits in braces; `j` is after the "x".
EscapeRead ReadHexEscape(std::string_view s, size_t j) {
  const size_t n = s.size();
  EscapeRead out;
  out.end = j;
  if (j >= n) return out;
  const base::Utf8Char first = base::DecodeUtf8Char(s.substr(j));
  if (!first.valid) return BadUtf8(j);
  j += first.size;
  out.end = j;
  if (first.value == '{') {
    // Only a brace with nothing after it gets this outcome; "\x{4" at the end of the text is a
    // plain rejection.
    if (j >= n) {
      out.outcome = Outcome::kOpenHexEnd;
      return out;
    }
    int digits = 0;
    char32_t code = 0;
    base::Utf8Char d = base::DecodeUtf8Char(s.substr(j));
    while (true) {
      if (!d.valid) return BadUtf8(j);
      j += d.size;
      out.end = j;
      if (!IsHexDigit(d.value)) break;
      ++digits;
      code = code * 16 + HexDigitValue(d.value);
      // Stopping above 0x10FFFF also keeps the next step from overflowing: 0x10FFFF * 16 + 15
      // still fits in 32 bits. The same return rejects digits that run to the end of the text
      // without a "}".
      if (code > 0x10FFFF || j >= n) return out;
      d = base::DecodeUtf8Char(s.substr(j));
    }
    // "\x{}" is rejected for want of digits. "\x{41}" arrives here with 4 * 16 + 1 = 65.
    if (d.value != '}' || digits == 0) return out;
    out.character = code;
    out.outcome = Outcome::kCharacter;
    return out;
  }
  if (j >= n) return out;
  const base::Utf8Char second = base::DecodeUtf8Char(s.substr(j));
  // Checked before either character is tested as a hex digit, so bad UTF-8 in second place wins
  // over a first character that is no digit.
  if (!second.valid) return BadUtf8(j);
  out.end = j + second.size;
  if (IsHexDigit(first.value) && IsHexDigit(second.value)) {
    out.character = HexDigitValue(first.value) * 16 + HexDigitValue(second.value);
    out.outcome = Outcome::kCharacter;
  }
  return out;
}

// A decimal count without leading zeros; the value saturates, the digits are counted.
bool ReadCount(std::string_view s, size_t* at, int64_t* value, int* digits) {
  const size_t n = s.size();
  size_t k = *at;
  if (k >= n || !IsDigit(s[k])) return false;
  // "0" alone is a count, "01" is not.
  if (s[k] == '0' && k + 1 < n && IsDigit(s[k + 1])) return false;
  int64_t v = 0;
  int count = 0;
  while (k < n && IsDigit(s[k])) {
    // A value below 100000 grows to at most 999999 in one step, so no length of input overflows
    // it. The digits are still counted, which is how ReadCountedRepeat tells a count of ten digits
    // from a shorter one.
    if (v < 100'000) v = v * 10 + (s[k] - '0');
    ++count;
    ++k;
  }
  *at = k;
  *value = v;
  *digits = count;
  return true;
}

}  // namespace

size_t FirstInvalidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const base::Utf8Char r = base::DecodeUtf8Char(text.substr(i));
    if (!r.valid) return i;
    i += r.size;
  }
  return kNoOffset;
}

bool IsValidGroupName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Each byte of a multibyte character fails all three tests, so no decoding is needed.
    if (!IsDigit(c) && !IsAsciiLetter(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

bool IsPosixClass(std::string_view name) {
  static constexpr std::string_view kNames[] = {"alnum", "alpha", "ascii", "blank", "cntrl",
                                                "digit", "graph", "lower", "print", "punct",
                                                "space", "upper", "word",  "xdigit"};
  // The name must hold both "[:" and ":]", four bytes at least; removing more than a view holds is
  // undefined.
  name.remove_prefix(2);  // "[:"
  name.remove_suffix(2);  // ":]"
  if (!name.empty() && name[0] == '^') name.remove_prefix(1);
  for (std::string_view known : kNames) {
    if (name == known) return true;
  }
  return false;
}

EscapeRead ReadEscape(std::string_view s, size_t start) {
  const size_t n = s.size();
  EscapeRead out;
  size_t j = start + 1;
  if (j >= n) {  // a trailing backslash
    out.end = n;
    return out;
  }
  const base::Utf8Char r = base::DecodeUtf8Char(s.substr(j));
  if (!r.valid) return BadUtf8(j);
  const char32_t c = r.value;
  j += r.size;
  out.end = j;
  if (IsOctalDigit(c)) {
    // "\0" may stand alone, but another leading digit needs an octal digit after it.
    if (c != '0' && (j >= n || !IsOctalDigit(s[j]))) return out;  // a back reference
    char32_t code = c - '0';
    // At most three digits in all: "\1234" reads 1, then 1 * 8 + 2 = 10, then 10 * 8 + 3 = 83, and
    // leaves the "4" as a literal.
    for (int more = 0; more < 2 && j < n && IsOctalDigit(s[j]); ++more, ++j) {
      code = code * 8 + (s[j] - '0');
    }
    out.end = j;
    out.character = code;
    out.outcome = Outcome::kCharacter;
    return out;
  }
  if (c == 'x') return ReadHexEscape(s, j);
  switch (c) {
    case 'a':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'v':
      out.character = c;
      out.outcome = Outcome::kCharacter;
      return out;
  }
  // Letters and digits not handled above, such as "\q" or "\8", stay rejected, as do characters
  // beyond ASCII.
  if (c < 0x80 && !IsAsciiLetter(c) && !IsDigit(c)) {
    out.character = c;
    out.outcome = Outcome::kCharacter;
  }
  return out;
}

bool ReadCountedRepeat(std::string_view s, size_t start, CountRead* out) {
  const size_t n = s.size();
  size_t j = start + 1;
  int lo_digits = 0;
  int64_t lo = 0;
  if (!ReadCount(s, &j, &lo, &lo_digits)) return false;
  int hi_digits = 0;
  // Holds for "{n}", where no second count follows.
  int64_t hi = lo;
  if (j >= n) return false;
  if (s[j] == ',') {
    ++j;
    if (j >= n) return false;
    if (s[j] == '}') {
      hi = -1;
    } else if (!ReadCount(s, &j, &hi, &hi_digits)) {
      return false;
    }
  }
  if (j >= n || s[j] != '}') return false;
  size_t end = j + 1;
  if (end < n && s[end] == '?') ++end;
  // Written only once the whole form has been read, so a false return leaves `out` untouched. The
  // order of the counts is not checked: "{5,2}" returns true with lo 5 and hi 2.
  out->lo = lo;
  out->hi = hi;
  out->too_long = lo_digits >= 10 || hi_digits >= 10;
  out->end = end;
  return true;
}

FlagsRead ReadFlags(std::string_view s, size_t start) {
  const size_t n = s.size();
  FlagsRead out;
  size_t j = start + 2;
  bool negated = false;
  bool saw_flag = false;
  while (true) {
    if (j >= n) {
      out.end = n;
      return out;
    }
    const base::Utf8Char r = base::DecodeUtf8Char(s.substr(j));
    if (!r.valid) {
      out.outcome = FlagsRead::Outcome::kBadUtf8;
      out.bad_at = j;
      return out;
    }
    j += r.size;
    out.end = j;
    switch (r.value) {
      case 'i':
        // The last setting wins: "(?i-i)" ends with fold false.
        out.fold = !negated;
        saw_flag = true;
        break;
      case 'm':
      case 's':
      case 'U':
        saw_flag = true;
        break;
      case '-':
        if (negated) return out;
        negated = true;
        // Forgets the flags before the "-", so that "(?i-)" is rejected for having none after it.
        saw_flag = false;
        break;
      case ':':
      case ')':
        // Without a "-" no flag is required, so "(?:" passes as a group with fold unset.
        if (negated && !saw_flag) return out;
        out.outcome = r.value == ':' ? FlagsRead::Outcome::kGroup : FlagsRead::Outcome::kFlags;
        return out;
      default:
        return out;
    }
  }
}

ClassNameRead ReadUnicodeClassName(std::string_view s, size_t start, ForwardFind& close_brace,
                                   ForwardInvalid& invalid) {
  const size_t n = s.size();
  ClassNameRead out;
  const size_t k = start + 2;
  // Ending at the end of the text is the default, kept by a bare "\p" and by a name whose brace
  // never closes.
  out.end = n;
  out.bad_end = n;
  if (k >= n) return out;
  const base::Utf8Char r = base::DecodeUtf8Char(s.substr(k));
  if (!r.valid) {
    out.outcome = ClassNameRead::Outcome::kBadUtf8;
    out.bad_at = k;
    return out;
  }
  if (r.value != '{') {
    out.outcome = ClassNameRead::Outcome::kName;
    out.name = s.substr(k, r.size);
    out.end = k + r.size;
    return out;
  }
  // The finder keeps its last hit between calls, so the caller must pass the same text and
  // starting points that do not go back.
  const size_t close = close_brace.From(s, k + 1);
  if (close == kNoOffset) {
    // The engine checks the rest for bad UTF-8 before it reports the missing "}".
    const size_t bad = invalid.From(s, start);
    if (bad != kNoOffset) {
      out.outcome = ClassNameRead::Outcome::kBadUtf8;
      out.bad_at = bad;
    }
    return out;
  }
  const std::string_view name = s.substr(k + 1, close - k - 1);
  // Only the name is checked here; bad bytes after the "}" are left to later reading.
  const size_t bad = FirstInvalidUtf8(name);
  if (bad != kNoOffset) {
    out.outcome = ClassNameRead::Outcome::kBadUtf8;
    // `bad` counts from the start of the name, k + 1 from the start of the text: a bad byte right
    // after "\p{" at offset 0 gives 2 + 1 + 0 = 3.
    out.bad_at = k + 1 + bad;
    out.bad_end = close;
    return out;
  }
  // An empty name, from "\p{}", is returned as a name too.
  out.outcome = ClassNameRead::Outcome::kName;
  out.name = name;
  out.end = close + 1;
  return out;
}

}  // namespace harness::patterns
