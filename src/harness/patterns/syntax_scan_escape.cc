// The scan of a pattern (syntax_scanner.h): escapes, the assertions and classes they name
// and the characters they stand for, as the engine reads them.
#include <optional>
#include <string_view>

#include "harness/patterns/syntax_scanner.h"

namespace harness::patterns::scanning {

// Picks out the escapes that are not single characters; whatever is left, a backslash at the very
// end included, goes to ReadEscape.
bool Scanner::TopEscape(size_t start) {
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
        // Step sends the following tokens to QuotedToken. `operand_` is untouched, so in "a\Q\E*"
        // the star still has "a".
        in_quote_ = true;
        i_ = start + 2;
        return true;
      case 'p':
      case 'P': {
        std::optional<std::string_view> name;
        if (!UnicodeClass(start, false, &name)) return false;
        // A rejected name is still reported to the model and counts as an operand, so a repetition
        // after it is priced too.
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

// True means only that the scan may go on: a rejected escape passes too, so callers must look at
// the outcome themselves.
bool Scanner::Judge(const EscapeRead& e, size_t start, bool in_class) {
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

// Callers pass an empty `name`, since a rejection leaves it as it was. The end goes into `i_` even
// inside a class, where ClassItem copies it to its own position.
bool Scanner::UnicodeClass(size_t start, bool in_class, std::optional<std::string_view>* name) {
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

}  // namespace harness::patterns::scanning
