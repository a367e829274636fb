#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace harness::patterns {

// The engine's own memory cap for one expression. It is a backstop: the cost estimate
// (kMaxCost, cost_model.h) turns patterns away before the engine would reach it, and it
// lets the engine compile about 350,000 instructions.
inline constexpr int64_t kMaxMem = 4 << 20;

// A compiled name pattern.
//
// Compiling follows the RE2 syntax with its Perl extensions and Unicode classes: case
// sensitive, "." not matching "\n", "^" and "$" only at the ends of the text, a negated
// class matching "\n", leftmost-first matching; flags inside the pattern change these.
//
// A failure reads "error parsing regexp: KIND: `FRAGMENT`". The engine (RE2) judges most
// patterns itself; a scan before it (syntax_scan.h) catches where it would judge otherwise
// and where it would work too long:
//   "\C"                 -> invalid escape sequence: `\C`   (the engine has a byte class)
//   "\x{" at the end     -> invalid escape sequence: `\x{`
//   "x{1000000000}"      -> invalid repeat count: `{1000000000}`
//   "(?<n>a)"            -> compiles, as "(?P<n>a)" does
//   "(?<n", "(?<=a)"     -> invalid named capture: `(?<n`, `(?<=a)`
//   "(?<>a)", "(?P<é>a)" -> invalid named capture: `(?<>`, `(?P<é>`
//   "a\xffb"             -> invalid UTF-8: `\xffb`; surrogates are invalid too
//   1001 nested groups   -> expression nests too deeply: the whole pattern
//   over the estimate    -> expression too large: the whole pattern
// and errors are still reported in the order of the text: the engine judges the text
// before such a point first.
//
// Nesting: every group the syntax opens counts one level, capturing or not ("(a)",
// "(?:a)", "(?i:a)", "(?P<n>a)"); a flag group such as "(?i)" opens none. 1000 levels
// pass, 1001 fail, so 1000 captures nested around one letter compile.
//
// Matching is a forward search only: the engine never builds its reverse program here.
class Regexp {
 public:
  explicit Regexp(std::unique_ptr<re2::RE2> engine);
  ~Regexp();
  Regexp(const Regexp&) = delete;
  Regexp& operator=(const Regexp&) = delete;

  // True when the expression matches somewhere in `text`.
  bool Search(std::string_view text) const;

 private:
  std::unique_ptr<re2::RE2> engine_;
};

struct CompileResult {
  std::unique_ptr<Regexp> regexp;  // set on success
  std::string error;               // the syntax error text otherwise
};

//   "Test.*"  -> a Regexp
//   "["       -> "error parsing regexp: missing closing ]: `[`"
//   "a**"     -> "error parsing regexp: invalid nested repetition operator: `**`"
//   "a\"      -> "error parsing regexp: trailing backslash at end of expression: ``"
CompileResult Compile(std::string_view pattern);

}  // namespace harness::patterns
