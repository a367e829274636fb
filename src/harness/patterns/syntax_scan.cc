#include "harness/patterns/syntax_scan.h"

#include <optional>
#include <string_view>

#include "base/utf8.h"
#include "harness/patterns/syntax_lex.h"

namespace harness::patterns {
namespace {

constexpr size_t kNone = kNoOffset;

constexpr std::string_view kBadEscape = "invalid escape sequence";
constexpr std::string_view kBadUtf8 = "invalid UTF-8";
constexpr std::string_view kRepeatCount = "invalid repeat count";
constexpr std::string_view kNestedRepeat = "invalid nested repetition operator";
constexpr std::string_view kNamedCapture = "invalid named capture";
constexpr std::string_view kNests = "expression nests too deeply";
constexpr std::string_view kTooLarge = "expression too large";

// Reads the pattern token by token, tells the cost model what it read, and stops at the
// first finding.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s), n_(s.size()), model_(s) {}

  ScanResult Run() {
    while (i_ < n_) {
      if (!Step()) break;
    }
    if (!result_.finding && depth_ == 0) {
      model_.Finish(n_);
      if (model_.cost() > kMaxCost) Find(n_, false, kTooLarge, s_);
    }
    result_.cost = model_.cost();
    result_.append_empty_group =
        !result_.finding && anchors_end_ && !in_quote_ && depth_ == 0 && !engine_error_;
    return std::move(result_);
  }

 private:
  bool Find(size_t cut, bool in_class, std::string_view kind, std::string_view fragment) {
    result_.finding = ScanFinding{cut, in_class, kind, fragment};
    return false;
  }
  bool FindBadUtf8(size_t cut, bool in_class, size_t at, size_t end) {
    return Find(cut, in_class, kBadUtf8, s_.substr(at, end - at));
  }
  // The engine will reject the pattern here and name the error itself.
  void EngineError() { engine_error_ = true; }

  base::Utf8Char Decode(size_t at) const { return base::DecodeUtf8Char(s_.substr(at)); }

  // One token at i_; false, with the finding, when it ends the scan.
  bool Step() {
    const size_t start = i_;
    bool repeat = false;
    const bool ok = in_quote_ ? QuotedToken(start) : Token(start, &repeat);
    last_repeat_ = repeat ? start : kNone;
    if (ok && model_.cost() > kMaxCost) return Find(start, false, kTooLarge, s_);
    return ok;
  }

  // Between "\Q" and "\E" everything but the "\E" is a literal.
  bool QuotedToken(size_t start) {
    if (s_[start] == '\\' && start + 1 < n_ && s_[start + 1] == 'E') {
      i_ = start + 2;
      in_quote_ = false;
      return true;
    }
    return Literal(start);
  }

  // A token outside a quote; `repeat` is set when it is a repetition operator.
  bool Token(size_t start, bool* repeat) {
    switch (s_[start]) {
      case '(':
        return OpenParen(start);
      case ')':
        CloseParen(start);
        return true;
      case '|':
        model_.Alternate(start);
        operand_ = false;
        i_ = start + 1;
        return true;
      case '^':
        return Assertion(start + 1, false);
      case '$':
        return Assertion(start + 1, true);
      case '.':
        model_.Dot();
        operand_ = true;
        i_ = start + 1;
        return true;
      case '[':
        return Class(start);
      case '*':
      case '+':
      case '?':
        *repeat = true;
        RepeatOperator(start);
        return true;
      case '{':
        return Brace(start, repeat);
      case '\\':
        return TopEscape(start);
      default:
        return Literal(start);
    }
  }

  // "*", "+" or "?", and the "?" that makes it non-greedy.
  void RepeatOperator(size_t start) {
    i_ = start + 1;
    if (i_ < n_ && s_[i_] == '?') ++i_;
    if (last_repeat_ != kNone) EngineError();
    if (!operand_) {
      EngineError();
    } else {
      model_.RepeatOperator(s_[start]);
    }
  }

  // An assertion that ends before `end`; "$" and "\z" anchor the pattern's end.
  bool Assertion(size_t end, bool anchors_end) {
    model_.Assertion();
    operand_ = true;
    if (anchors_end) anchors_end_ = true;
    i_ = end;
    return true;
  }

  void LiteralAtom(char32_t c) {
    model_.Literal(c);
    operand_ = true;
  }

  bool Literal(size_t start) {
    const base::Utf8Char r = Decode(start);
    if (!r.valid) return FindBadUtf8(start, false, start, n_);
    LiteralAtom(r.value);
    i_ = start + r.size;
    return true;
  }

  // "(": a capture, a named capture, a flag group or a non-capturing group.
  bool OpenParen(size_t start) {
    model_.BreakRun();
    if (start + 1 >= n_ || s_[start + 1] != '?') {
      i_ = start + 1;
      return Open(start, true, model_.fold());
    }
    const size_t rest = n_ - start;
    if (rest > 4 && s_[start + 2] == 'P' && s_[start + 3] == '<') {
      return NamedGroup(start, start + 4, false);
    }
    if (rest > 3 && s_[start + 2] == '<') return NamedGroup(start, start + 3, true);
    return FlagGroup(start);
  }

  bool NamedGroup(size_t start, size_t name_start, bool angle_form) {
    const size_t close = greater_.From(s_, name_start);
    if (close == kNone) {
      const size_t bad = invalid_.From(s_, start);
      if (bad != kNone) return FindBadUtf8(start, false, bad, n_);
      return Find(start, false, kNamedCapture, s_.substr(start));
    }
    const std::string_view name = s_.substr(name_start, close - name_start);
    const size_t bad = FirstInvalidUtf8(name);
    if (bad != kNone) return FindBadUtf8(start, false, name_start + bad, close);
    if (!IsValidGroupName(name)) {
      return Find(start, false, kNamedCapture, s_.substr(start, close + 1 - start));
    }
    if (angle_form) result_.name_opens.push_back(start + 2);
    i_ = close + 1;
    return Open(start, true, model_.fold());
  }

  // "(?flags)", or "(?flags:" opening a group.
  bool FlagGroup(size_t start) {
    const FlagsRead flags = ReadFlags(s_, start);
    i_ = flags.end;
    const bool fold = flags.fold.value_or(model_.fold());
    switch (flags.outcome) {
      case FlagsRead::Outcome::kBadUtf8:
        return FindBadUtf8(start, false, flags.bad_at, n_);
      case FlagsRead::Outcome::kRejected:
        EngineError();
        return true;
      case FlagsRead::Outcome::kGroup:
        return Open(start, false, fold);
      case FlagsRead::Outcome::kFlags:
        model_.SetFold(fold);
        return true;
    }
    return true;
  }

  bool Open(size_t start, bool capture, bool fold_inside) {
    if (depth_ >= kMaxNesting) return Find(start, false, kNests, s_);
    ++depth_;
    model_.OpenGroup(i_, capture, fold_inside);
    operand_ = false;
    return true;
  }

  void CloseParen(size_t start) {
    i_ = start + 1;
    model_.BreakRun();
    if (depth_ == 0) {
      EngineError();
      operand_ = false;
      return;
    }
    --depth_;
    model_.CloseGroup(start);
    operand_ = true;
  }

  // "{": a counted repetition when it reads as one, else a literal brace.
  bool Brace(size_t start, bool* repeat) {
    CountRead count;
    if (!ReadCountedRepeat(s_, start, &count)) return Literal(start);
    const size_t end = count.end;
    if (count.too_long) {
      // The engine stops reading a number at ten digits and takes the braces literally.
      if (last_repeat_ != kNone) {
        return Find(start, false, kNestedRepeat, s_.substr(last_repeat_, end - last_repeat_));
      }
      return Find(start, false, kRepeatCount, s_.substr(start, end - start));
    }
    *repeat = true;
    i_ = end;
    const int64_t lo = count.lo;
    const int64_t hi = count.hi;
    if (last_repeat_ != kNone || !operand_ || lo > 1000 || hi > 1000 || (hi != -1 && hi < lo)) {
      EngineError();
      return true;
    }
    model_.CountedRepeat(lo, hi);
    return true;
  }

  bool TopEscape(size_t start) {
    if (start + 1 < n_) {
      switch (s_[start + 1]) {
        case 'b':
        case 'B':
        case 'A':
          return Assertion(start + 2, false);
        case 'z':
          return Assertion(start + 2, true);
        case 'C':
          return Find(start, false, kBadEscape, s_.substr(start, 2));
        case 'Q':
          in_quote_ = true;
          i_ = start + 2;
          return true;
        case 'p':
        case 'P': {
          std::optional<std::string_view> name;
          if (!UnicodeClass(start, false, &name)) return false;
          if (name) {
            model_.UnicodeClass(*name);
          } else {
            model_.UnreadableClass();
          }
          operand_ = true;
          return true;
        }
        case 'd':
        case 's':
        case 'w':
        case 'D':
        case 'S':
        case 'W':
          model_.PerlClass(s_[start + 1] < 'a');
          operand_ = true;
          i_ = start + 2;
          return true;
      }
    }
    const EscapeRead e = ReadEscape(s_, start);
    if (!Judge(e, start, false)) return false;
    i_ = e.end;
    if (e.outcome == EscapeRead::Outcome::kCharacter) {
      LiteralAtom(e.character);
    } else {
      EngineError();
    }
    return true;
  }

  // False, with the finding, when reading the escape at `start` ended the scan.
  bool Judge(const EscapeRead& e, size_t start, bool in_class) {
    switch (e.outcome) {
      case EscapeRead::Outcome::kBadUtf8:
        return FindBadUtf8(start, in_class, e.bad_at, n_);
      case EscapeRead::Outcome::kOpenHexEnd:
        // The engine reports bad UTF-8 of nothing here.
        return Find(start, in_class, kBadEscape, s_.substr(start));
      default:
        return true;
    }
  }

  // "\p" or "\P" and its name; sets i_ past it. `name` stays empty where the engine
  // rejects the class.
  bool UnicodeClass(size_t start, bool in_class, std::optional<std::string_view>* name) {
    const ClassNameRead read = ReadUnicodeClassName(s_, start, close_brace_, invalid_);
    switch (read.outcome) {
      case ClassNameRead::Outcome::kBadUtf8:
        return FindBadUtf8(start, in_class, read.bad_at, read.bad_end);
      case ClassNameRead::Outcome::kRejected:
        EngineError();
        break;
      case ClassNameRead::Outcome::kName:
        *name = read.name;
        break;
    }
    i_ = read.end;
    return true;
  }

  bool Class(size_t start) {
    size_t j = start + 1;
    const bool negated = j < n_ && s_[j] == '^';
    if (negated) ++j;
    model_.OpenClass(negated);
    bool first = true;
    while (j < n_ && (s_[j] != ']' || first)) {
      first = false;
      if (model_.ClassOverBudget()) return Find(j, true, kTooLarge, s_);
      if (!ClassItem(&j)) return false;
    }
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

  // One item of a class at *j, which it moves past the item: a POSIX class, a Unicode
  // class, a Perl class, a character or a range. False, with the finding, when it ends the
  // scan.
  bool ClassItem(size_t* j) {
    const size_t at = *j;
    if (n_ - at > 2 && s_[at] == '[' && s_[at + 1] == ':' && PosixClassItem(j)) return true;
    if (n_ - at > 2 && s_[at] == '\\' && (s_[at + 1] == 'p' || s_[at + 1] == 'P')) {
      std::optional<std::string_view> name;
      if (!UnicodeClass(at, true, &name)) return false;
      if (name) model_.ClassUnicode(*name);
      *j = i_;
      return true;
    }
    if (at + 1 < n_ && s_[at] == '\\' && IsPerlClassLetter(s_[at + 1])) {
      model_.ClassNamed(s_[at + 1] < 'a');
      *j = at + 2;
      return true;
    }
    return ClassRangeItem(j);
  }

  // "[:name:]" at *j; false where no ":]" follows, and the "[" is then an ordinary
  // character.
  bool PosixClassItem(size_t* j) {
    const size_t close = colon_bracket_.From(s_, *j + 2);
    if (close == kNone) {
      // The engine looks for ":]" to the end each time and then reads "[" as itself.
      model_.ClassRescan(n_ - *j);
      return false;
    }
    const std::string_view name = s_.substr(*j, close + 2 - *j);
    if (!IsPosixClass(name)) EngineError();
    model_.ClassNamed(name[2] == '^');
    *j = close + 2;
    return true;
  }

  // A character, or a range "lo-hi", at *j.
  bool ClassRangeItem(size_t* j) {
    ClassChar lo;
    if (!ReadClassChar(*j, &lo)) return false;
    *j = lo.end;
    char32_t hi_character = lo.character;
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

  static bool IsPerlClassLetter(char c) {
    return c == 'd' || c == 's' || c == 'w' || c == 'D' || c == 'S' || c == 'W';
  }

  struct ClassChar {
    bool accepted = false;  // false: the engine rejects it, and will say so itself
    size_t end = 0;
    char32_t character = 0;
  };

  // One character of a class, escaped or not; false, with the finding, when it ends the scan.
  bool ReadClassChar(size_t j, ClassChar* out) {
    if (s_[j] == '\\') {
      const EscapeRead e = ReadEscape(s_, j);
      if (!Judge(e, j, true)) return false;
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

  std::string_view s_;
  size_t n_;
  size_t i_ = 0;
  CostModel model_;
  bool operand_ = false;        // something before that a repetition can apply to
  int depth_ = 0;               // groups open
  size_t last_repeat_ = kNone;  // start of the previous token when it was a repetition
  bool in_quote_ = false;
  bool anchors_end_ = false;
  bool engine_error_ = false;
  ForwardFind greater_{">"};
  ForwardFind close_brace_{"}"};
  ForwardFind colon_bracket_{":]"};
  ForwardInvalid invalid_;
  ScanResult result_;
};

}  // namespace

ScanResult ScanPattern(std::string_view pattern) { return Scanner(pattern).Run(); }

}  // namespace harness::patterns
