// The scan of a pattern (syntax_scanner.h): bracketed classes, item by item, priced as the
// engine compiles them.
#include <optional>
#include <string_view>

#include "harness/patterns/syntax_scanner.h"

namespace harness::patterns::scanning {

// Flattened for the reason Run is (syntax_scan.cc).
[[gnu::flatten]] bool Scanner::Class(size_t start) {
  size_t j = start + 1;
  const bool negated = j < n_ && s_[j] == '^';
  if (negated) ++j;
  model_.OpenClass(negated);
  bool first = true;
  // A "]" in first place, also after "^", is an ordinary character: "[]a]" holds "]" and "a".
  // Clearing `first` lets the next "]" close the class.
  while (j < n_ && (s_[j] != ']' || first)) {
    first = false;
    if (model_.ClassOverBudget()) return Find(j, true, kTooLarge, s_);
    if (!ClassItem(&j)) return false;
  }
  // The loop checks before each item, so the last item's cost is checked here.
  if (model_.ClassOverBudget()) return Find(j, true, kTooLarge, s_);
  if (j >= n_) {  // no closing "]"
    EngineError();
    i_ = n_;
  } else {
    i_ = j + 1;
  }
  model_.CloseClass();
  operand_ = true;
  return true;
}

bool Scanner::ClassItem(size_t* j) {
  const size_t at = *j;
  if (n_ - at > 2 && s_[at] == '[' && s_[at + 1] == ':' && PosixClassItem(j)) return true;
  if (n_ - at > 2 && s_[at] == '\\' && (s_[at + 1] == 'p' || s_[at + 1] == 'P')) {
    std::optional<std::string_view> name;
    // UnicodeClass leaves its end in `i_`, which serves here only to move `*j`; Class sets `i_`
    // itself at the end. A rejected name adds no cost.
    if (!UnicodeClass(at, true, &name)) return false;
    if (name) model_.ClassUnicode(*name);
    *j = i_;
    return true;
  }
  if (at + 1 < n_ && s_[at] == '\\' && IsPerlClassLetter(s_[at + 1])) {
    // Capitals come before 'a' in ASCII, so 'D' (68) is below 97 and means the negated class.
    model_.ClassNamed(s_[at + 1] < 'a');
    *j = at + 2;
    return true;
  }
  return ClassRangeItem(j);
}

bool Scanner::PosixClassItem(size_t* j) {
  const size_t close = colon_bracket_.From(s_, *j + 2);
  if (close == kNone) {
    // The engine looks for ":]" to the end each time and then reads "[" as itself.
    model_.ClassRescan(n_ - *j);
    return false;
  }
  const std::string_view name = s_.substr(*j, close + 2 - *j);
  if (!IsPosixClass(name)) EngineError();
  // The search starts after "[:", so `name` has at least the four bytes of "[::]" and name[2]
  // exists. An unknown name is still priced and passed over.
  model_.ClassNamed(name[2] == '^');
  *j = close + 2;
  return true;
}

bool Scanner::ClassRangeItem(size_t* j) {
  ClassChar lo;
  if (!ReadClassChar(*j, &lo)) return false;
  *j = lo.end;
  char32_t hi_character = lo.character;
  // A "-" right before "]" makes no range: "[a-]" gives "a" and then "-" as an item of its own.
  if (n_ - *j >= 2 && s_[*j] == '-' && s_[*j + 1] != ']') {
    ClassChar hi;
    if (!ReadClassChar(*j + 1, &hi)) return false;
    *j = hi.end;
    hi_character = hi.character;
    if (lo.accepted && hi.accepted && hi.character < lo.character) EngineError();
  }
  if (!lo.accepted) EngineError();
  model_.ClassRange(lo.character, hi_character);
  return true;
}

bool Scanner::ReadClassChar(size_t j, ClassChar* out) {
  if (s_[j] == '\\') {
    const EscapeRead e = ReadEscape(s_, j);
    if (!Judge(e, j, true)) return false;
    // A rejected escape still returns true with `end` set, so the scan moves on; false is kept for
    // findings.
    out->accepted = e.outcome == EscapeRead::Outcome::kCharacter;
    if (!out->accepted) EngineError();
    out->end = e.end;
    out->character = e.character;
    return true;
  }
  const base::Utf8Char r = Decode(j);
  if (!r.valid) return FindBadUtf8(j, true, j, n_);
  out->character = r.value;
  out->accepted = true;
  out->end = j + r.size;
  return true;
}

}  // namespace harness::patterns::scanning
