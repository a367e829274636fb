#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace harness::patterns {

// The largest estimated cost of a pattern that the engine is given; see CostModel.
// Measured on a 2.6 GHz core: the costliest patterns under it compile (and match once)
// within about 100 ms and 35 MiB of peak memory, and the engine parses any text under it
// within about 25 ms, so that a rejection after the engine has judged a text is quick too.
inline constexpr int64_t kMaxCost = 200'000;

// Prices a pattern, in program instructions, from the events of one reading of its syntax
// (syntax_scan.h), which calls these in the order of the text. The estimate measures the
// engine's work:
//   - a literal costs its UTF-8 length (4 under (?i)); "." 12; a class 1 plus the sum of
//     its ranges and named parts (\d 8, \D 16, \pL 1200, other Unicode tables by their
//     size, unicode_class_sizes.h); under (?i) a class costs three times that, more for
//     ranges that span many code points; a capture 2;
//   - a repetition multiplies what it repeats; x{n,m} adds m-n nested optional copies, and
//     the compiler's time grows with the square of their number, so the square is charged
//     too; the engine merges "a?a?a?" into "a{0,3}", so runs of one character add up;
//   - branches that end in a loop or an optional copy, or that the engine reduces to an
//     empty rest after factoring out a common prefix ("ab|ab", "ab|abc"), lead by empty
//     paths into one place, and the compiler visits all of them from each: the square of
//     their number is charged;
//   - closing a non-capturing group copies its content into the enclosing one, and "[:"
//     without a later ":]" makes the parser rescan the rest: both are charged.
// The events assume a reading that the engine accepts; after one it rejects, the price
// only has to stay finite and deterministic. A repetition needs an atom or group before it.
class CostModel {
 public:
  // `pattern` is the text whose offsets the events give, and must outlive the model.
  explicit CostModel(std::string_view pattern) : pattern_(pattern) {}

  int64_t cost() const { return cost_; }
  bool fold() const { return fold_; }  // case folding, (?i), in force

  // Atoms, what a repetition applies to.
  void Literal(char32_t c);
  void Dot();
  void Assertion();                          // ^ $ \A \z \b \B
  void PerlClass(bool negated);              // \d \s \w, or \D \S \W
  void UnicodeClass(std::string_view name);  // \pL, \p{Greek}, \P{^Lu}
  void UnreadableClass();                    // a "\p" the engine rejects

  // A bracketed class: its items between OpenClass and CloseClass, which adds the atom.
  void OpenClass(bool negated);
  void ClassNamed(bool negated);  // [:alpha:] or \d, [:^alpha:] or \D
  void ClassUnicode(std::string_view name);
  void ClassRange(char32_t lo, char32_t hi);  // lo == hi for one character
  void ClassRescan(size_t rest);              // "[:" without a ":]" in the `rest` bytes after it
  bool ClassOverBudget() const;               // the class so far, added now, would pass kMaxCost
  void CloseClass();

  // Repetitions of the last atom or group.
  void RepeatOperator(char op);                // '*', '+' or '?'
  void CountedRepeat(int64_t lo, int64_t hi);  // {lo,hi}; hi -1 for "{lo,}"

  // Structure. Offsets are into the pattern.
  void BreakRun();  // at every "(" and ")": no run of one character goes on across it
  void SetFold(bool fold);
  void OpenGroup(size_t content_start, bool capture, bool fold_inside);
  void CloseGroup(size_t at);  // a ")" that closes the innermost open group
  void Alternate(size_t at);   // a "|"
  void Finish(size_t end);     // the end of a pattern whose groups are all closed

 private:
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

  void Atom(int64_t cost, bool one_character = true, char32_t character = kAnyCharacter);
  void Repeat(int64_t copies, int64_t branches, int64_t optional, bool loops);
  void EndBranch(size_t end);
  void FinishPrevious();
  int64_t CloseAlternation(size_t end);
  int64_t ClassCost(int64_t cost) const;

  static constexpr char32_t kAnyCharacter = 0xFFFFFFFF;  // an atom that may equal any
  static constexpr int64_t kNoChain = -1;

  std::string_view pattern_;
  int64_t cost_ = 0;
  int64_t atom_ = 0;  // cost of what a repetition would repeat
  bool atom_is_character_ = false;
  int64_t atoms_ = 0;
  int64_t chain_ = kNoChain;  // optional copies of one character so far in a run
  char32_t chain_character_ = kAnyCharacter;
  char32_t atom_character_ = kAnyCharacter;
  int64_t atom_exits_ = 0;  // empty-path exits of the last atom
  int64_t class_cost_ = 0;  // the bracketed class being read, before folding
  bool fold_ = false;
  Alternation alt_;
  std::vector<Frame> frames_;
};

}  // namespace harness::patterns
