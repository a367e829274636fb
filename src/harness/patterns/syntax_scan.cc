/*
 * Walks a pattern once, token by token, to find where the engine would stray from the promised
 * syntax or overspend, and estimates the compiled cost on the way. Run loops over Step, which
 * picks QuotedToken or Token by `in_quote_`; the handlers advance `i_`, report to `model_` and
 * return false only once a finding is stored. Errors the engine will name itself just set
 * `engine_error_`, and the scan goes on. `operand_` and `last_repeat_` carry what a repetition
 * must know about the text before it.
 */
#include "harness/patterns/syntax_scan.h"

#include <optional>
#include <string_view>

#include "harness/patterns/syntax_scanner.h"

namespace harness::patterns::scanning {

// Flattened, as Class is: the reader's steps are members of a class that several files
// share, which the compiler does not inline as freely as a file's own functions, and long
// patterns then scan about a fifth slower.
[[gnu::flatten]] ScanResult Scanner::Run() {
  while (i_ < n_) {
    if (!Step()) break;
  }
  // An open group is left for the engine to report. The budget is checked again because Finish
  // runs after the last Step has made its own check.
  if (!result_.finding && depth_ == 0) {
    model_.Finish(n_);
    if (model_.cost() > kMaxCost) Find(n_, false, kTooLarge, s_);
  }
  result_.cost = model_.cost();
  // Text appended inside an open quote would be read as literals: "$\Qa" sets `anchors_end_` but
  // ends in a quote, so it gets no group.
  result_.append_empty_group =
      !result_.finding && anchors_end_ && !in_quote_ && depth_ == 0 && !engine_error_;
  return std::move(result_);
}

bool Scanner::Step() {
  const size_t start = i_;
  bool repeat = false;
  const bool ok = in_quote_ ? QuotedToken(start) : Token(start, &repeat);
  // Any other token clears this, so in "a*b+" the "+" is fine, while in "a*+" it finds
  // `last_repeat_` at 1.
  last_repeat_ = repeat ? start : kNone;
  if (ok && model_.cost() > kMaxCost) return Find(start, false, kTooLarge, s_);
  return ok;
}

bool Scanner::QuotedToken(size_t start) {
  if (s_[start] == '\\' && start + 1 < n_ && s_[start + 1] == 'E') {
    i_ = start + 2;
    in_quote_ = false;
    return true;
  }
  return Literal(start);
}

bool Scanner::Token(size_t start, bool* repeat) {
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

void Scanner::RepeatOperator(size_t start) {
  i_ = start + 1;
  if (i_ < n_ && s_[i_] == '?') ++i_;
  if (last_repeat_ != kNone) EngineError();
  if (!operand_) {
    EngineError();
  } else {
    model_.RepeatOperator(s_[start]);
  }
}

bool Scanner::Literal(size_t start) {
  const base::Utf8Char r = Decode(start);
  if (!r.valid) return FindBadUtf8(start, false, start, n_);
  LiteralAtom(r.value);
  i_ = start + r.size;
  return true;
}

bool Scanner::OpenParen(size_t start) {
  model_.BreakRun();
  if (start + 1 >= n_ || s_[start + 1] != '?') {
    i_ = start + 1;
    return Open(start, true, model_.fold());
  }
  const size_t rest = n_ - start;
  // The length tests demand a byte after the "<", so a pattern that ends in "(?P<" or "(?<" goes
  // to FlagGroup instead.
  if (rest > 4 && s_[start + 2] == 'P' && s_[start + 3] == '<') {
    return NamedGroup(start, start + 4, false);
  }
  if (rest > 3 && s_[start + 2] == '<') return NamedGroup(start, start + 3, true);
  return FlagGroup(start);
}

bool Scanner::NamedGroup(size_t start, size_t name_start, bool angle_form) {
  const size_t close = greater_.From(s_, name_start);
  // With no ">" left, bad UTF-8 anywhere from the "(" on takes precedence over the malformed name.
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

bool Scanner::FlagGroup(size_t start) {
  const FlagsRead flags = ReadFlags(s_, start);
  // Open passes `i_` to the model, so it has to stand past the flags first. A bare "(?i)" leaves
  // `operand_` alone, and in "a(?i)*" the star still has its operand.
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

bool Scanner::Open(size_t start, bool capture, bool fold_inside) {
  if (depth_ >= kMaxNesting) return Find(start, false, kNests, s_);
  ++depth_;
  model_.OpenGroup(i_, capture, fold_inside);
  operand_ = false;
  return true;
}

void Scanner::CloseParen(size_t start) {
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

bool Scanner::Brace(size_t start, bool* repeat) {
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
  // An `hi` of -1 is exempt from the order test; "{2,1}" and "{1001}" fail. `i_` and `*repeat` are
  // already set, so the scan goes on past the braces without pricing them.
  if (last_repeat_ != kNone || !operand_ || lo > 1000 || hi > 1000 || (hi != -1 && hi < lo)) {
    EngineError();
    return true;
  }
  model_.CountedRepeat(lo, hi);
  return true;
}

}  // namespace harness::patterns::scanning

namespace harness::patterns {

// The finding's fragment is a view into `pattern`, whose text must outlive the result.
ScanResult ScanPattern(std::string_view pattern) { return scanning::Scanner(pattern).Run(); }

}  // namespace harness::patterns
