#pragma once

// The reader behind ScanPattern (syntax_scan.h), whose work three files share: the pass
// over the pattern's tokens, groups and repetitions (syntax_scan.cc), its escapes
// (syntax_scan_escape.cc) and its bracketed classes (syntax_scan_class.cc).

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/utf8.h"
#include "harness/patterns/cost_model.h"
#include "harness/patterns/syntax_lex.h"
#include "harness/patterns/syntax_scan.h"

namespace harness::patterns::scanning {

inline constexpr size_t kNone = kNoOffset;

inline constexpr std::string_view kBadEscape = "invalid escape sequence";
inline constexpr std::string_view kBadUtf8 = "invalid UTF-8";
inline constexpr std::string_view kRepeatCount = "invalid repeat count";
inline constexpr std::string_view kNestedRepeat = "invalid nested repetition operator";
inline constexpr std::string_view kNamedCapture = "invalid named capture";
inline constexpr std::string_view kNests = "expression nests too deeply";
inline constexpr std::string_view kTooLarge = "expression too large";

// Reads the pattern token by token, tells the cost model what it read, and stops at the
// first finding.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s), n_(s.size()), model_(s) {}

  ScanResult Run();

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

  // The pass over tokens, groups and repetitions (syntax_scan.cc).

  // One token at i_; false, with the finding, when it ends the scan.
  bool Step();

  // Between "\Q" and "\E" everything but the "\E" is a literal.
  bool QuotedToken(size_t start);

  // A token outside a quote; `repeat` is set when it is a repetition operator.
  bool Token(size_t start, bool* repeat);

  // "*", "+" or "?", and the "?" that makes it non-greedy.
  void RepeatOperator(size_t start);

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

  bool Literal(size_t start);

  // "(": a capture, a named capture, a flag group or a non-capturing group.
  bool OpenParen(size_t start);

  bool NamedGroup(size_t start, size_t name_start, bool angle_form);

  // "(?flags)", or "(?flags:" opening a group.
  bool FlagGroup(size_t start);

  bool Open(size_t start, bool capture, bool fold_inside);

  void CloseParen(size_t start);

  // "{": a counted repetition when it reads as one, else a literal brace.
  bool Brace(size_t start, bool* repeat);

  // Escapes (syntax_scan_escape.cc).

  bool TopEscape(size_t start);

  // False, with the finding, when reading the escape at `start` ended the scan.
  bool Judge(const EscapeRead& e, size_t start, bool in_class);

  // "\p" or "\P" and its name; sets i_ past it. `name` stays empty where the engine
  // rejects the class.
  bool UnicodeClass(size_t start, bool in_class, std::optional<std::string_view>* name);

  // Bracketed classes (syntax_scan_class.cc).

  bool Class(size_t start);

  // One item of a class at *j, which it moves past the item: a POSIX class, a Unicode
  // class, a Perl class, a character or a range. False, with the finding, when it ends the
  // scan.
  bool ClassItem(size_t* j);

  // "[:name:]" at *j; false where no ":]" follows, and the "[" is then an ordinary
  // character.
  bool PosixClassItem(size_t* j);

  // A character, or a range "lo-hi", at *j.
  bool ClassRangeItem(size_t* j);

  static bool IsPerlClassLetter(char c) {
    return c == 'd' || c == 's' || c == 'w' || c == 'D' || c == 'S' || c == 'W';
  }

  struct ClassChar {
    bool accepted = false;  // false: the engine rejects it, and will say so itself
    size_t end = 0;
    char32_t character = 0;
  };

  // One character of a class, escaped or not; false, with the finding, when it ends the scan.
  bool ReadClassChar(size_t j, ClassChar* out);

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

}  // namespace harness::patterns::scanning
