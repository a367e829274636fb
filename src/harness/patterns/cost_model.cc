#include "harness/patterns/cost_model.h"

#include <algorithm>

#include "harness/patterns/cost_prices.h"
#include "harness/patterns/unicode_class_sizes.h"

namespace harness::patterns {
namespace {

int64_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

// A literal character; under (?i) it stands for its other cases too.
void CostModel::Literal(char32_t c) {
  Atom(Utf8Length(c) + (fold_ ? kFoldExtra : 0), true, fold_ ? kAnyCharacter : c);
}

void CostModel::Dot() { Atom(kDotCost); }

void CostModel::Assertion() { Atom(kAssertionCost, false); }

void CostModel::PerlClass(bool negated) {
  Atom(ClassCost(negated ? kNegatedClassCost : kPerlClassCost));
}

void CostModel::UnicodeClass(std::string_view name) { Atom(ClassCost(UnicodeClassSize(name))); }

void CostModel::UnreadableClass() { Atom(0); }

void CostModel::OpenClass(bool negated) {
  class_cost_ = kClassCost + (negated ? kNegatedClassCost : 0);
}

void CostModel::ClassNamed(bool negated) {
  class_cost_ += (negated ? kNegatedClassCost : kPerlClassCost) + (fold_ ? kFoldClassExtra : 0);
}

void CostModel::ClassUnicode(std::string_view name) { class_cost_ += UnicodeClassSize(name); }

void CostModel::ClassRange(char32_t lo, char32_t hi) {
  class_cost_ += hi < 0x80 ? 1 : Utf8Length(hi);
  if (Utf8Length(lo) != Utf8Length(hi)) class_cost_ += kMixedLengthRangeCost;
  if (fold_ && hi > lo)
    class_cost_ += std::min<int64_t>(kFoldSpanLimit, (hi - lo) >> kFoldSpanShift);
  class_cost_ += fold_ ? kFoldClassExtra : 0;
}

void CostModel::ClassRescan(size_t rest) {
  class_cost_ += static_cast<int64_t>(rest) / kRescannedBytesPerUnit;
}

bool CostModel::ClassOverBudget() const { return cost_ + ClassCost(class_cost_) > kMaxCost; }

void CostModel::CloseClass() { Atom(ClassCost(class_cost_)); }

void CostModel::RepeatOperator(char op) {
  Repeat(1, 1, op == '?' ? 1 : 0, op != '?');
  cost_ += kRepeatCost;
}

// x{n} compiles to n copies of x; x{n,m} adds m-n optional ones, x{n,} a loop.
void CostModel::CountedRepeat(int64_t lo, int64_t hi) {
  const int64_t copies = hi == -1 ? lo + 1 : (hi > 0 ? hi : 1);
  const int64_t branches = hi == -1 ? 1 : hi - lo;
  Repeat(copies, branches, hi == -1 ? 0 : hi - lo, hi == -1);
  cost_ += kCountCost;
}

void CostModel::BreakRun() {
  chain_ = kNoChain;
  atom_is_character_ = false;
}

void CostModel::SetFold(bool fold) { fold_ = fold; }

void CostModel::OpenGroup(size_t content_start, bool capture, bool fold_inside) {
  frames_.push_back(Frame{cost_, atoms_, capture, fold_, alt_});
  alt_ = Alternation{};
  alt_.branch_start = content_start;
  fold_ = fold_inside;
}

void CostModel::CloseGroup(size_t at) {
  const int64_t exits = CloseAlternation(at);
  const Frame& frame = frames_.back();  // read in place: a copy costs more than the rest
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
  frames_.pop_back();
}

void CostModel::Alternate(size_t at) {
  cost_ += kAlternateCost;
  BreakRun();
  EndBranch(at);
  alt_.branch_start = at + 1;
}

void CostModel::Finish(size_t end) { CloseAlternation(end); }

// One thing a repetition can apply to; `one_character` when it matches one character,
// which the engine merges with neighbouring repetitions of the same character. A
// literal names its `character`; a class might equal any.
void CostModel::Atom(int64_t cost, bool one_character, char32_t character) {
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

// Applies a repetition to the last atom: `copies` of it, `branches` alternatives, of
// which `optional` nest inside each other. The engine coalesces "a?a?a" into "a{1,3}",
// so optional copies of one character add up along a run of characters.
// `loops` for "*", "+" and "{n,}".
void CostModel::Repeat(int64_t copies, int64_t branches, int64_t optional, bool loops) {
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
void CostModel::EndBranch(size_t end) {
  const std::string_view branch = pattern_.substr(alt_.branch_start, end - alt_.branch_start);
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
void CostModel::FinishPrevious() {
  if (!alt_.has_previous) return;
  cost_ += 2 * alt_.previous_exits * alt_.finished_sum / kSquaredOptionalsPerUnit;
  alt_.finished_sum += alt_.previous_exits;
  alt_.has_previous = false;
}

// Ends the alternation at `end` and returns its exits, which all lead to what follows.
int64_t CostModel::CloseAlternation(size_t end) {
  EndBranch(end);
  FinishPrevious();
  return alt_.finished_sum;
}

int64_t CostModel::ClassCost(int64_t cost) const { return fold_ ? cost * kFoldClassFactor : cost; }

}  // namespace harness::patterns
