#include "harness/patterns/syntax_scan.h"

#include <algorithm>
#include <string_view>

#include "harness/flags/unicode.h"

namespace harness::patterns {
namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr int64_t kNoAtom = -1;
constexpr int64_t kNoChain = -1;
constexpr char32_t kAnyCharacter = 0xFFFFFFFF;  // an atom that may equal any character

constexpr std::string_view kBadEscape = "invalid escape sequence";
constexpr std::string_view kBadUtf8 = "invalid UTF-8";
constexpr std::string_view kRepeatCount = "invalid repeat count";
constexpr std::string_view kNestedRepeat = "invalid nested repetition operator";
constexpr std::string_view kNamedCapture = "invalid named capture";
constexpr std::string_view kNests = "expression nests too deeply";
constexpr std::string_view kTooLarge = "expression too large";

// Costs in program instructions, measured on the engine, raised where the engine's parser
// spends more on a construct than its compiler does (a class node, a repetition).
constexpr int64_t kDotCost = 12;
constexpr int64_t kPerlClassCost = 8;
constexpr int64_t kNegatedClassCost = 16;
constexpr int64_t kClassCost = 1;
constexpr int64_t kRepeatCost = 1;
constexpr int64_t kCountCost = 2;
// Case folding, (?i): a literal becomes a small class; a class gains the other cases of
// each of its ranges, which the parser looks up range by range.
constexpr int64_t kFoldExtra = 3;
constexpr int64_t kFoldClassExtra = 6;
constexpr int64_t kFoldClassFactor = 3;
constexpr int64_t kFoldSpanShift = 10;  // a folded range costs one more per 1024 code points
constexpr int64_t kFoldSpanLimit = 128;
constexpr int64_t kCaptureCost = 2;
// Work that compiles to nothing, per unit of cost: copying the content of a closed
// non-capturing group into the enclosing one, rescanning the rest for ":]", and the
// compiler's nesting of optional copies, whose time grows with the square of their number.
constexpr int64_t kCopiedAtomsPerUnit = 16;
constexpr int64_t kRescannedBytesPerUnit = 32;
constexpr int64_t kSquaredOptionalsPerUnit = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOctal(char c) { return c >= '0' && c <= '7'; }
bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHex(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(char32_t c) {
  if (c <= '9') return static_cast<int>(c - '0');
  if (c <= 'F') return static_cast<int>(c - 'A' + 10);
  return static_cast<int>(c - 'a' + 10);
}
int Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

bool IsValidGroupName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsDigit(c) && !IsAsciiLetter(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

bool IsPosixClass(std::string_view name) {
  static constexpr std::string_view kNames[] = {"alnum", "alpha", "ascii", "blank", "cntrl",
                                                "digit", "graph", "lower", "print", "punct",
                                                "space", "upper", "word",  "xdigit"};
  name.remove_prefix(2);  // "[:"
  name.remove_suffix(2);  // ":]"
  if (!name.empty() && name[0] == '^') name.remove_prefix(1);
  for (std::string_view known : kNames) {
    if (name == known) return true;
  }
  return false;
}

// Program sizes of the largest Unicode tables; every other name compiles below the default.
int64_t UnicodeClassCost(std::string_view name) {
  struct Entry {
    std::string_view name;
    int64_t cost;
  };
  static constexpr Entry kCosts[] = {
      {"L", 1200}, {"Lo", 940},     {"Ll", 830}, {"Lu", 800}, {"Mn", 580}, {"M", 560}, {"S", 450},
      {"So", 370}, {"Common", 360}, {"P", 340},  {"Po", 320}, {"Mc", 320}, {"N", 240}};
  if (!name.empty() && name[0] == '^') name.remove_prefix(1);
  for (const Entry& e : kCosts) {
    if (name == e.name) return e.cost;
  }
  return 160;
}

// A forward-only search: the scan asks with ever larger starting points, so each byte is
// looked at about once however many times the scan asks.
class ForwardFind {
 public:
  explicit ForwardFind(std::string_view needle) : needle_(needle) {}
  size_t From(std::string_view text, size_t from) {
    if (!asked_ || (found_ != kNone && found_ < from)) {
      found_ = text.find(needle_, from);
      asked_ = true;
    }
    return found_;
  }

 private:
  std::string_view needle_;
  size_t found_ = kNone;
  bool asked_ = false;
};

// Offset of the first byte of `text` that does not start valid UTF-8, or kNone.
size_t FirstInvalid(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const flags::Rune r = flags::DecodeRune(text.substr(i));
    if (!r.valid) return i;
    i += r.size;
  }
  return kNone;
}

// What reading one escape or class character gave.
struct Read {
  bool stop = false;      // a finding ends the scan
  bool accepted = false;  // false: the engine rejects it, and will say so itself
  size_t end = 0;         // where reading went on from
  char32_t rune = 0;
};

// The alternation being read, the whole pattern's or a group's. The engine's compiler
// visits, for every branch end that leaves by an empty path (after "x*", "x?", "x{0,9}",
// or after a common prefix that the engine factors out of neighbouring branches, as in
// "ab|abc"), all the other empty paths into the same place: the exits' count squared.
struct Alternation {
  size_t branch_start = 0;
  int64_t exits = 0;  // empty-path exits at the current end of the branch being read
  int64_t finished_sum = 0;
  std::string_view previous;  // the last finished branch; its exits are still pending
  int64_t previous_exits = 0;
  bool has_previous = false;
};

struct Frame {
  int64_t cost_at_open;
  int64_t atoms_at_open;
  bool capture;
  bool fold_outside;
  Alternation outer;
};

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s), n_(s.size()) {}

  ScanResult Run() {
    while (i_ < n_) {
      if (!Step()) break;
    }
    if (!result_.finding && frames_.empty()) {
      CloseAlternation(n_);
      if (cost_ > kMaxCost) Find(n_, false, kTooLarge, s_);
    }
    result_.cost = cost_;
    result_.append_empty_group =
        !result_.finding && anchors_end_ && !in_quote_ && frames_.empty() && !engine_error_;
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

  flags::Rune Decode(size_t at) const { return flags::DecodeRune(s_.substr(at)); }

  size_t NextInvalid(size_t from) {
    if (invalid_from_ == kNone || (invalid_at_ != kNone && invalid_at_ < from)) {
      const size_t rel = FirstInvalid(s_.substr(from));
      invalid_at_ = rel == kNone ? kNone : from + rel;
      invalid_from_ = from;
    }
    return invalid_at_;
  }

  // One thing a repetition can apply to; `one_character` when it matches one character,
  // which the engine merges with neighbouring repetitions of the same character. A
  // literal names its `character`; a class might equal any.
  void Atom(int64_t cost, bool one_character = true, char32_t character = kAnyCharacter) {
    cost_ += cost;
    atom_ = cost;
    ++atoms_;
    alt_.exits = 0;
    atom_exits_ = 0;
    const bool other_character = chain_character_ != kAnyCharacter && character != kAnyCharacter &&
                                 character != chain_character_;
    if (!one_character || other_character) chain_ = kNoChain;
    atom_is_character_ = one_character;
    atom_character_ = character;
  }

  void BreakChain() {
    chain_ = kNoChain;
    atom_is_character_ = false;
  }

  // Applies a repetition to the last atom: `copies` of it, `branches` alternatives, of
  // which `optional` nest inside each other. The engine coalesces "a?a?a" into "a{1,3}",
  // so optional copies of one character add up along a run of characters.
  // `loops` for "*", "+" and "{n,}".
  void Repeat(int64_t copies, int64_t branches, int64_t optional, bool loops) {
    cost_ += atom_ * (copies - 1) + branches;
    atom_ = atom_ * copies + branches;
    int64_t exits = 0;
    if (atom_is_character_) {
      if (chain_ == kNoChain) chain_character_ = atom_character_;
      const int64_t before = chain_ == kNoChain ? 0 : chain_;
      chain_ = before + optional;
      cost_ += (chain_ * chain_ - before * before) / kSquaredOptionalsPerUnit;
      exits = chain_;
    } else {
      cost_ += optional * optional / kSquaredOptionalsPerUnit;
      chain_ = kNoChain;
      // Without optional copies the last copy leaves as the atom does.
      exits = optional > 0 || loops ? optional : atom_exits_;
    }
    if (loops) exits += 1;
    alt_.exits = exits;
    atom_exits_ = exits;
    atom_is_character_ = false;
  }

  // A branch ends at `end`. A branch that begins its neighbour, or equals it, leaves an
  // empty rest once the engine factors out their common prefix.
  void EndBranch(size_t end) {
    const std::string_view branch = s_.substr(alt_.branch_start, end - alt_.branch_start);
    int64_t exits = alt_.exits;
    if (alt_.has_previous && !branch.empty() && !alt_.previous.empty()) {
      if (branch.starts_with(alt_.previous)) alt_.previous_exits += 1;
      if (alt_.previous.starts_with(branch)) exits += 1;
    }
    FinishPrevious();
    alt_.previous = branch;
    alt_.previous_exits = exits;
    alt_.has_previous = true;
    alt_.exits = 0;
  }

  // Each branch's own exits were charged where they arose; here the products between
  // them, as each branch is finished, so that a crossing shows where it happens.
  void FinishPrevious() {
    if (!alt_.has_previous) return;
    cost_ += 2 * alt_.previous_exits * alt_.finished_sum / kSquaredOptionalsPerUnit;
    alt_.finished_sum += alt_.previous_exits;
    alt_.has_previous = false;
  }

  // Ends the alternation at `end` and returns its exits, which all lead to what follows.
  int64_t CloseAlternation(size_t end) {
    EndBranch(end);
    FinishPrevious();
    return alt_.finished_sum;
  }

  int64_t LiteralCost(char32_t c) const { return Utf8Length(c) + (fold_ ? kFoldExtra : 0); }
  int64_t ClassCost(int64_t cost) const { return fold_ ? cost * kFoldClassFactor : cost; }

  bool Step() {
    const size_t start = i_;
    bool repeat = false;
    bool ok = true;
    if (in_quote_) {
      if (s_[i_] == '\\' && i_ + 1 < n_ && s_[i_ + 1] == 'E') {
        i_ += 2;
        in_quote_ = false;
      } else {
        ok = Literal(start);
      }
    } else {
      switch (s_[i_]) {
        case '(':
          ok = OpenParen(start);
          break;
        case ')':
          CloseParen(start);
          break;
        case '|':
          cost_ += 1;
          atom_ = kNoAtom;
          BreakChain();
          EndBranch(start);
          alt_.branch_start = start + 1;
          ++i_;
          break;
        case '^':
          Atom(1, false);
          ++i_;
          break;
        case '$':
          Atom(1, false);
          anchors_end_ = true;
          ++i_;
          break;
        case '.':
          Atom(kDotCost);
          ++i_;
          break;
        case '[':
          ok = Class(start);
          break;
        case '*':
        case '+':
        case '?':
          repeat = true;
          ++i_;
          if (i_ < n_ && s_[i_] == '?') ++i_;
          if (last_repeat_ != kNone) EngineError();
          if (atom_ == kNoAtom) {
            EngineError();
          } else {
            Repeat(1, 1, s_[start] == '?' ? 1 : 0, s_[start] != '?');
            cost_ += kRepeatCost;
          }
          break;
        case '{':
          ok = Brace(start, &repeat);
          break;
        case '\\':
          ok = TopEscape(start);
          break;
        default:
          ok = Literal(start);
          break;
      }
    }
    last_repeat_ = repeat ? start : kNone;
    if (ok && cost_ > kMaxCost) return Find(start, false, kTooLarge, s_);
    return ok;
  }

  // A literal character; under (?i) it stands for its other cases too.
  void LiteralAtom(char32_t c) { Atom(LiteralCost(c), true, fold_ ? kAnyCharacter : c); }

  bool Literal(size_t start) {
    const flags::Rune r = Decode(start);
    if (!r.valid) return FindBadUtf8(start, false, start, n_);
    LiteralAtom(r.value);
    i_ = start + r.size;
    return true;
  }

  // "(": a capture, a named capture, a flag group or a non-capturing group.
  bool OpenParen(size_t start) {
    BreakChain();
    if (start + 1 >= n_ || s_[start + 1] != '?') {
      i_ = start + 1;
      return Open(start, true, fold_);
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
      const size_t bad = NextInvalid(start);
      if (bad != kNone) return FindBadUtf8(start, false, bad, n_);
      return Find(start, false, kNamedCapture, s_.substr(start));
    }
    const std::string_view name = s_.substr(name_start, close - name_start);
    const size_t bad = FirstInvalid(name);
    if (bad != kNone) return FindBadUtf8(start, false, name_start + bad, close);
    if (!IsValidGroupName(name)) {
      return Find(start, false, kNamedCapture, s_.substr(start, close + 1 - start));
    }
    if (angle_form) result_.name_opens.push_back(start + 2);
    i_ = close + 1;
    return Open(start, true, fold_);
  }

  // "(?flags)" or "(?flags:"; flags are i, m, s, U and one "-" followed by at least one.
  bool FlagGroup(size_t start) {
    size_t j = start + 2;
    bool negated = false;
    bool saw_flag = false;
    bool fold = fold_;
    while (true) {
      if (j >= n_) {
        EngineError();
        i_ = n_;
        return true;
      }
      const flags::Rune r = Decode(j);
      if (!r.valid) return FindBadUtf8(start, false, j, n_);
      j += r.size;
      switch (r.value) {
        case 'i':
          fold = !negated;
          saw_flag = true;
          break;
        case 'm':
        case 's':
        case 'U':
          saw_flag = true;
          break;
        case '-':
          if (negated) {
            EngineError();
            i_ = j;
            return true;
          }
          negated = true;
          saw_flag = false;
          break;
        case ':':
        case ')':
          i_ = j;
          if (negated && !saw_flag) {
            EngineError();
            return true;
          }
          if (r.value == ':') return Open(start, false, fold);
          fold_ = fold;
          return true;
        default:
          EngineError();
          i_ = j;
          return true;
      }
    }
  }

  bool Open(size_t start, bool capture, bool fold_inside) {
    if (frames_.size() >= static_cast<size_t>(kMaxNesting)) return Find(start, false, kNests, s_);
    frames_.push_back(Frame{cost_, atoms_, capture, fold_, alt_});
    alt_ = Alternation{};
    alt_.branch_start = i_;
    fold_ = fold_inside;
    atom_ = kNoAtom;
    return true;
  }

  void CloseParen(size_t start) {
    i_ = start + 1;
    BreakChain();
    if (frames_.empty()) {
      EngineError();
      atom_ = kNoAtom;
      return;
    }
    const int64_t exits = CloseAlternation(start);
    const Frame frame = frames_.back();
    frames_.pop_back();
    alt_ = frame.outer;
    alt_.exits = frame.capture ? 0 : exits;
    atom_exits_ = alt_.exits;
    const int64_t content = cost_ - frame.cost_at_open;
    if (frame.capture) {
      cost_ += kCaptureCost;
      atom_ = content + kCaptureCost;
    } else {
      cost_ += (atoms_ - frame.atoms_at_open) / kCopiedAtomsPerUnit;
      atom_ = content;
    }
    fold_ = frame.fold_outside;
  }

  // "{": a counted repetition when it reads as one, else a literal brace.
  bool Brace(size_t start, bool* repeat) {
    size_t j = start + 1;
    int lo_digits = 0;
    int64_t lo = 0;
    if (!ReadCount(&j, &lo, &lo_digits)) return Literal(start);
    int hi_digits = 0;
    int64_t hi = lo;
    if (j >= n_) return Literal(start);
    if (s_[j] == ',') {
      ++j;
      if (j >= n_) return Literal(start);
      if (s_[j] == '}') {
        hi = -1;
      } else if (!ReadCount(&j, &hi, &hi_digits)) {
        return Literal(start);
      }
    }
    if (j >= n_ || s_[j] != '}') return Literal(start);
    size_t end = j + 1;
    if (end < n_ && s_[end] == '?') ++end;
    if (lo_digits >= 10 || hi_digits >= 10) {
      // The engine stops reading a number at ten digits and takes the braces literally.
      if (last_repeat_ != kNone) {
        return Find(start, false, kNestedRepeat, s_.substr(last_repeat_, end - last_repeat_));
      }
      return Find(start, false, kRepeatCount, s_.substr(start, end - start));
    }
    *repeat = true;
    i_ = end;
    if (last_repeat_ != kNone || atom_ == kNoAtom || lo > 1000 || hi > 1000 ||
        (hi != -1 && hi < lo)) {
      EngineError();
      return true;
    }
    // x{n} compiles to n copies of x; x{n,m} adds m-n optional ones, x{n,} a loop.
    const int64_t copies = hi == -1 ? lo + 1 : (hi > 0 ? hi : 1);
    const int64_t branches = hi == -1 ? 1 : hi - lo;
    Repeat(copies, branches, hi == -1 ? 0 : hi - lo, hi == -1);
    cost_ += kCountCost;
    return true;
  }

  // A decimal count without leading zeros; the value saturates, the digits are counted.
  bool ReadCount(size_t* j, int64_t* value, int* digits) const {
    size_t k = *j;
    if (k >= n_ || !IsDigit(s_[k])) return false;
    if (s_[k] == '0' && k + 1 < n_ && IsDigit(s_[k + 1])) return false;
    int64_t v = 0;
    int count = 0;
    while (k < n_ && IsDigit(s_[k])) {
      if (v < 100'000) v = v * 10 + (s_[k] - '0');
      ++count;
      ++k;
    }
    *j = k;
    *value = v;
    *digits = count;
    return true;
  }

  bool TopEscape(size_t start) {
    if (start + 1 < n_) {
      switch (s_[start + 1]) {
        case 'b':
        case 'B':
        case 'A':
          Atom(1, false);
          i_ = start + 2;
          return true;
        case 'z':
          Atom(1, false);
          anchors_end_ = true;
          i_ = start + 2;
          return true;
        case 'C':
          return Find(start, false, kBadEscape, s_.substr(start, 2));
        case 'Q':
          in_quote_ = true;
          i_ = start + 2;
          return true;
        case 'p':
        case 'P': {
          int64_t cost = 0;
          if (!UnicodeClass(start, false, &cost)) return false;
          Atom(ClassCost(cost));
          return true;
        }
        case 'd':
        case 's':
        case 'w':
          Atom(ClassCost(kPerlClassCost));
          i_ = start + 2;
          return true;
        case 'D':
        case 'S':
        case 'W':
          Atom(ClassCost(kNegatedClassCost));
          i_ = start + 2;
          return true;
      }
    }
    const Read e = Escape(start, false);
    if (e.stop) return false;
    i_ = e.end;
    if (e.accepted) {
      LiteralAtom(e.rune);
    } else {
      EngineError();
    }
    return true;
  }

  // An escape that stands for one character, in or out of a class.
  Read Escape(size_t start, bool in_class) {
    Read out;
    size_t j = start + 1;
    if (j >= n_) {  // a trailing backslash
      out.end = n_;
      return out;
    }
    const flags::Rune r = Decode(j);
    if (!r.valid) {
      FindBadUtf8(start, in_class, j, n_);
      out.stop = true;
      return out;
    }
    const char32_t c = r.value;
    j += r.size;
    out.end = j;
    if (c >= '0' && c <= '7') {
      if (c != '0' && (j >= n_ || !IsOctal(s_[j]))) return out;  // a back reference
      char32_t code = c - '0';
      for (int more = 0; more < 2 && j < n_ && IsOctal(s_[j]); ++more, ++j) {
        code = code * 8 + (s_[j] - '0');
      }
      out.end = j;
      out.rune = code;
      out.accepted = true;
      return out;
    }
    if (c == 'x') return HexEscape(start, j, in_class);
    switch (c) {
      case 'a':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case 'v':
        out.rune = c;
        out.accepted = true;
        return out;
    }
    if (c < 0x80 && !IsAsciiLetter(c) && !(c >= '0' && c <= '9')) {
      out.rune = c;
      out.accepted = true;
    }
    return out;
  }

  // "\x" followed by two hex digits or by hex digits in braces; `j` is after the "x".
  Read HexEscape(size_t start, size_t j, bool in_class) {
    Read out;
    out.end = j;
    if (j >= n_) return out;
    const flags::Rune first = Decode(j);
    if (!first.valid) {
      FindBadUtf8(start, in_class, j, n_);
      out.stop = true;
      return out;
    }
    j += first.size;
    out.end = j;
    if (first.value == '{') {
      if (j >= n_) {
        // The engine reports bad UTF-8 of nothing here.
        Find(start, in_class, kBadEscape, s_.substr(start));
        out.stop = true;
        return out;
      }
      int digits = 0;
      char32_t code = 0;
      flags::Rune d = Decode(j);
      while (true) {
        if (!d.valid) {
          FindBadUtf8(start, in_class, j, n_);
          out.stop = true;
          return out;
        }
        j += d.size;
        out.end = j;
        if (!IsHex(d.value)) break;
        ++digits;
        code = code * 16 + HexValue(d.value);
        if (code > 0x10FFFF || j >= n_) return out;
        d = Decode(j);
      }
      if (d.value != '}' || digits == 0) return out;
      out.rune = code;
      out.accepted = true;
      return out;
    }
    if (j >= n_) return out;
    const flags::Rune second = Decode(j);
    if (!second.valid) {
      FindBadUtf8(start, in_class, j, n_);
      out.stop = true;
      return out;
    }
    out.end = j + second.size;
    if (IsHex(first.value) && IsHex(second.value)) {
      out.rune = HexValue(first.value) * 16 + HexValue(second.value);
      out.accepted = true;
    }
    return out;
  }

  // "\p" or "\P" with a one-letter name or a name in braces; sets i_ past it.
  bool UnicodeClass(size_t start, bool in_class, int64_t* cost) {
    const size_t k = start + 2;
    *cost = 0;
    if (k >= n_) {
      EngineError();
      i_ = n_;
      return true;
    }
    const flags::Rune r = Decode(k);
    if (!r.valid) return FindBadUtf8(start, in_class, k, n_);
    std::string_view name;
    if (r.value != '{') {
      name = s_.substr(k, r.size);
      i_ = k + r.size;
    } else {
      const size_t close = close_brace_.From(s_, k + 1);
      if (close == kNone) {
        const size_t bad = NextInvalid(start);
        if (bad != kNone) return FindBadUtf8(start, in_class, bad, n_);
        EngineError();
        i_ = n_;
        return true;
      }
      name = s_.substr(k + 1, close - k - 1);
      const size_t bad = FirstInvalid(name);
      if (bad != kNone) return FindBadUtf8(start, in_class, k + 1 + bad, close);
      i_ = close + 1;
    }
    *cost = UnicodeClassCost(name);
    return true;
  }

  bool Class(size_t start) {
    size_t j = start + 1;
    const bool negated = j < n_ && s_[j] == '^';
    if (negated) ++j;
    int64_t cost = kClassCost + (negated ? kNegatedClassCost : 0);
    const int64_t fold_extra = fold_ ? kFoldClassExtra : 0;
    bool first = true;
    while (j < n_ && (s_[j] != ']' || first)) {
      first = false;
      const size_t item = j;
      if (cost_ + ClassCost(cost) > kMaxCost) return Find(item, true, kTooLarge, s_);
      if (n_ - j > 2 && s_[j] == '[' && s_[j + 1] == ':') {
        const size_t close = colon_bracket_.From(s_, j + 2);
        if (close == kNone) {
          // The engine looks for ":]" to the end each time and then reads "[" as itself.
          cost += static_cast<int64_t>(n_ - j) / kRescannedBytesPerUnit;
        } else {
          const std::string_view name = s_.substr(j, close + 2 - j);
          if (!IsPosixClass(name)) EngineError();
          cost += (name[2] == '^' ? kNegatedClassCost : kPerlClassCost) + fold_extra;
          j = close + 2;
          continue;
        }
      }
      if (n_ - j > 2 && s_[j] == '\\' && (s_[j + 1] == 'p' || s_[j + 1] == 'P')) {
        int64_t group = 0;
        if (!UnicodeClass(j, true, &group)) return false;
        cost += group;
        j = i_;
        continue;
      }
      if (j + 1 < n_ && s_[j] == '\\') {
        const char letter = s_[j + 1];
        if (letter == 'd' || letter == 's' || letter == 'w') {
          cost += kPerlClassCost + fold_extra;
          j += 2;
          continue;
        }
        if (letter == 'D' || letter == 'S' || letter == 'W') {
          cost += kNegatedClassCost + fold_extra;
          j += 2;
          continue;
        }
      }
      const Read lo = ClassChar(j);
      if (lo.stop) return false;
      j = lo.end;
      char32_t hi_rune = lo.rune;
      if (n_ - j >= 2 && s_[j] == '-' && s_[j + 1] != ']') {
        const Read hi = ClassChar(j + 1);
        if (hi.stop) return false;
        j = hi.end;
        hi_rune = hi.rune;
        if (lo.accepted && hi.accepted && hi.rune < lo.rune) EngineError();
      }
      if (!lo.accepted) EngineError();
      cost += hi_rune < 0x80 ? 1 : Utf8Length(hi_rune);
      if (Utf8Length(lo.rune) != Utf8Length(hi_rune)) cost += 8;
      if (fold_ && hi_rune > lo.rune) {
        cost += std::min<int64_t>(kFoldSpanLimit, (hi_rune - lo.rune) >> kFoldSpanShift);
      }
      cost += fold_extra;
    }
    cost = ClassCost(cost);
    if (cost_ + cost > kMaxCost) return Find(j, true, kTooLarge, s_);
    if (j >= n_) {  // no closing "]"
      EngineError();
      i_ = n_;
    } else {
      i_ = j + 1;
    }
    Atom(cost);
    return true;
  }

  Read ClassChar(size_t j) {
    if (s_[j] == '\\') {
      Read e = Escape(j, true);
      if (!e.stop && !e.accepted) EngineError();
      return e;
    }
    Read out;
    const flags::Rune r = Decode(j);
    if (!r.valid) {
      FindBadUtf8(j, true, j, n_);
      out.stop = true;
      return out;
    }
    out.rune = r.value;
    out.accepted = true;
    out.end = j + r.size;
    return out;
  }

  std::string_view s_;
  size_t n_;
  size_t i_ = 0;
  int64_t cost_ = 0;
  int64_t atom_ = kNoAtom;  // cost of what a repetition would repeat
  bool atom_is_character_ = false;
  int64_t atoms_ = 0;
  int64_t chain_ = kNoChain;  // optional copies of one character so far in a run
  char32_t chain_character_ = kAnyCharacter;
  char32_t atom_character_ = kAnyCharacter;
  int64_t atom_exits_ = 0;  // empty-path exits of the last atom
  Alternation alt_;
  size_t last_repeat_ = kNone;  // start of the previous token when it was a repetition
  bool fold_ = false;
  bool in_quote_ = false;
  bool anchors_end_ = false;
  bool engine_error_ = false;
  std::vector<Frame> frames_;
  ForwardFind greater_{">"};
  ForwardFind close_brace_{"}"};
  ForwardFind colon_bracket_{":]"};
  size_t invalid_from_ = kNone;
  size_t invalid_at_ = kNone;
  ScanResult result_;
};

}  // namespace

ScanResult ScanPattern(std::string_view pattern) { return Scanner(pattern).Run(); }

}  // namespace harness::patterns
