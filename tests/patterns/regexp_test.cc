/*
 * Checks which patterns Compile accepts, the exact error for those it refuses, and how an accepted
 * regexp searches. Rejection tables go through ExpectRejected, which builds the full message from
 * an error kind and the fragment of the pattern to be quoted; accepted patterns go through
 * ExpectCompiles or are searched directly. Long patterns are generated by Repeat and Nested to
 * land just inside or beyond the nesting and cost limits. The last test calls ScanPattern itself
 * to check the cost estimate.
 */
#include "harness/patterns/regexp.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/patterns/syntax_scan.h"

namespace harness::patterns {
namespace {

std::string Repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(unit);
  return out;
}

// Closes every level it opens, so depth is the only possible fault: Nested("(", 2) gives "((a))".
// The opener may carry text, as "(?:a" does, which then repeats at each level.
std::string Nested(std::string_view open, int depth, std::string_view content = "a") {
  return Repeat(open, depth) + std::string(content) + Repeat(")", depth);
}

std::string ErrorText(std::string_view kind, std::string_view fragment) {
  return "error parsing regexp: " + std::string(kind) + ": `" + std::string(fragment) + "`";
}

// The pattern and fragment own their text because many rows build them at run time, and a view of
// such a temporary would dangle. The kind can be a view, since it points at a constant.
struct BadCase {
  std::string pattern;
  std::string_view kind;
  std::string fragment;
};

void ExpectRejected(const BadCase& c) {
  // Generated patterns run to many thousands of bytes, so the trace shows only the first 80.
  SCOPED_TRACE(c.pattern.size() > 80 ? c.pattern.substr(0, 80) + "..." : c.pattern);
  const CompileResult result = Compile(c.pattern);
  // A result is either a regexp with an empty error or a null regexp with a message; this helper
  // and ExpectCompiles check both halves.
  EXPECT_EQ(result.regexp, nullptr);
  EXPECT_EQ(result.error, ErrorText(c.kind, c.fragment));
}

void ExpectCompiles(const std::string& pattern) {
  SCOPED_TRACE(pattern.size() > 80 ? pattern.substr(0, 80) + "..." : pattern);
  const CompileResult result = Compile(pattern);
  EXPECT_NE(result.regexp, nullptr);
  EXPECT_EQ(result.error, "");
}

constexpr std::string_view kMissingBracket = "missing closing ]";
constexpr std::string_view kMissingParen = "missing closing )";
constexpr std::string_view kUnexpectedParen = "unexpected )";
constexpr std::string_view kMissingArgument = "missing argument to repetition operator";
constexpr std::string_view kNestedRepeat = "invalid nested repetition operator";
constexpr std::string_view kRepeatCount = "invalid repeat count";
constexpr std::string_view kTrailingBackslash = "trailing backslash at end of expression";
constexpr std::string_view kBadEscape = "invalid escape sequence";
constexpr std::string_view kBadRange = "invalid character class range";
constexpr std::string_view kNamedCapture = "invalid named capture";
constexpr std::string_view kPerlSyntax = "invalid or unsupported Perl syntax";
constexpr std::string_view kBadUtf8 = "invalid UTF-8";
constexpr std::string_view kNests = "expression nests too deeply";
constexpr std::string_view kTooLarge = "expression too large";

// The rows where the engine alone answers otherwise, with what it must answer.
TEST(CompileTest, MendsWhereTheEngineAloneDisagrees) {
  // The kind depends on what precedes the fault. An oversized count with nothing before it is
  // still a repeat count error, but after another repetition, as in "x*{1000000000}", the nesting
  // error wins and the fragment covers both operators. A bad group name is quoted up to its ">";
  // with no ">" the fragment runs to the end of the pattern.
  const BadCase kCases[] = {
      {"\\C", kBadEscape, "\\C"},
      {"a\\Cb", kBadEscape, "\\C"},
      {"\\x{", kBadEscape, "\\x{"},
      {"a\\x{", kBadEscape, "\\x{"},
      {"[a\\x{", kBadEscape, "\\x{"},
      {"x{1000000000}", kRepeatCount, "{1000000000}"},
      {"x{1,1000000000}", kRepeatCount, "{1,1000000000}"},
      {"{1000000000}", kRepeatCount, "{1000000000}"},
      {"x*{1000000000}", kNestedRepeat, "*{1000000000}"},
      {"x{2}{1000000000}", kNestedRepeat, "{2}{1000000000}"},
      {"(?<name", kNamedCapture, "(?<name"},
      {"(?<=a)", kNamedCapture, "(?<=a)"},
      {"(?<!a)", kNamedCapture, "(?<!a)"},
      {"(?<>a)", kNamedCapture, "(?<>"},
      {"(?<n!>a)", kNamedCapture, "(?<n!>"},
      {"(?P<名>a)", kNamedCapture, "(?P<名>"},
      {"(?<é>a)", kNamedCapture, "(?<é>"},
      {"a\xffz", kBadUtf8, "\xffz"},
      {"\xed\xa0\x80", kBadUtf8, "\xed\xa0\x80"},
      {"[a\xff]", kBadUtf8, "\xff]"},
      {"\\x\xff", kBadUtf8, "\xff"},
      {"\\p\xff", kBadUtf8, "\xff"},
      {"(?i\xff)", kBadUtf8, "\xff)"},
      // Inside a group name or a class name the fragment ends with the name.
      {"(?<a\xffz>c)", kBadUtf8, "\xffz"},
      {"\\p{Gr\xffzk}x", kBadUtf8, "\xffzk"},
      {Nested("(", kMaxNesting + 1), kNests, Nested("(", kMaxNesting + 1)},
      {Repeat("\\pL", 300), kTooLarge, Repeat("\\pL", 300)},
  };
  for (const BadCase& c : kCases) ExpectRejected(c);
}

TEST(CompileTest, KeepsTheEngineWhereItAlreadyAgrees) {
  // One character changes the kind: "(?P<" is unsupported syntax quoted as "(?P", while "(?P<n" is
  // an unfinished name quoted whole.
  const BadCase kBad[] = {
      {"(?P<", kPerlSyntax, "(?P"},
      {"(?<", kPerlSyntax, "(?<"},
      {"(?P=n)", kPerlSyntax, "(?P"},
      {"(?i-)", kPerlSyntax, "(?i-)"},
      {"(?-)", kPerlSyntax, "(?-)"},
      {"\\x{110000}", kBadEscape, "\\x{110000"},
      {"*?", kMissingArgument, "*?"},
      {"(?P<n", kNamedCapture, "(?P<n"},
      {"(?P<n!>a)", kNamedCapture, "(?P<n!>"},
  };
  for (const BadCase& c : kBad) ExpectRejected(c);
  // These look wrong but must pass. "x{01}" and the unclosed "x{1000000000" are not read as
  // counts, two groups may share a name, and the empty "\Q\E" keeps the two stars from being a
  // nested repetition.
  for (const char* good : {"(?<name>a)", "(?)", "a*\\Q\\E*", "x{01}", "(?P<n>a)(?P<n>b)",
                           "(?<n>a)(?P<n>b)", "x{1000000000", "\\x{10FFFF}", "\\x{D800}"}) {
    ExpectCompiles(good);
  }
}

// One pattern that passes and one that fails for each error kind.
TEST(CompileTest, NamesEachErrorKindWithItsFragment) {
  // Nested counts multiply: "(x{2}){501}" asks for 1002 copies and fails, quoting only the outer
  // count, while 500 gives exactly 1000 and passes below. In "x[]a" the "]" right after "[" is a
  // literal, so the class never closes.
  const BadCase kCases[] = {
      {"[a", kMissingBracket, "[a"},
      {"x[]a", kMissingBracket, "[]a"},
      {"[^]", kMissingBracket, "[^]"},
      {"(a|b", kMissingParen, "(a|b"},
      {"(a(b)", kMissingParen, "(a(b)"},
      {"a)", kUnexpectedParen, "a)"},
      {"(?<n>a))", kUnexpectedParen, "(?<n>a))"},
      {"*", kMissingArgument, "*"},
      {"(+)", kMissingArgument, "+"},
      {"a|{2}", kMissingArgument, "{2}"},
      {"a**", kNestedRepeat, "**"},
      {"a{2}{3}", kNestedRepeat, "{2}{3}"},
      {"x{1001}", kRepeatCount, "{1001}"},
      {"x{2,1}", kRepeatCount, "{2,1}"},
      {"(x{2}){501}", kRepeatCount, "{501}"},
      {"a\\", kTrailingBackslash, ""},
      {"\\q", kBadEscape, "\\q"},
      {"\\u00ad", kBadEscape, "\\u"},
      {"\\8", kBadEscape, "\\8"},
      {"[\\b]", kBadEscape, "\\b"},
      {"\\x{zz", kBadEscape, "\\x{z"},
      {"[z-a]", kBadRange, "z-a"},
      {"\\p{Foo}", kBadRange, "\\p{Foo}"},
      {"\\p{Greek", kBadRange, "\\p{Greek"},
      {"[[:foo:]]", kBadRange, "[:foo:]"},
      {"(?P<>a)", kNamedCapture, "(?P<>"},
      {"(?=a)", kPerlSyntax, "(?="},
      {"(?i", kPerlSyntax, "(?i"},
      {"a\xc0\x80", kBadUtf8, "\xc0\x80"},
      {Nested("(?:", kMaxNesting + 1), kNests, Nested("(?:", kMaxNesting + 1)},
      {Repeat("x{1000}", 300), kTooLarge, Repeat("x{1000}", 300)},
  };
  for (const BadCase& c : kCases) ExpectRejected(c);
  for (const char* good : {"[]a]", "[^]a]", "(a|b)", "\\)", "a*", "a*?", "a{2}", "x{1000}",
                           "(x{2}){500}", "a\\\\", "\\.", "\\x{41}\\x41\\101", "[a-z]",
                           "\\p{Greek}", "[[:alpha:]]", "(?P<n>a)", "(?i)a", "é", "(?s:.)"}) {
    ExpectCompiles(good);
  }
  ExpectCompiles(Nested("(", kMaxNesting - 1));
  // With the 300-fold row above, this brackets the size limit: 150,000 copies of x pass and
  // 300,000 do not.
  ExpectCompiles(Repeat("x{1000}", 150));
}

TEST(CompileTest, NestingCountsEveryGroupUpToAThousand) {
  ExpectCompiles(Nested("(", kMaxNesting));
  ExpectCompiles(Nested("(?:", kMaxNesting));
  ExpectCompiles(Nested("(?i:", kMaxNesting));
  ExpectCompiles(Nested("(?P<n>", kMaxNesting));
  // Flag groups open no level; neither do groups that closed before.
  ExpectCompiles(Repeat("(?i)", 2000) + Repeat("(a)", 2000));
  // The third pattern mixes two group kinds, half the limit of one and half plus one of the other,
  // so they must share one count. Its first half is never closed, yet the depth is reported,
  // because it is exceeded before the text ends.
  for (const std::string& deep :
       {Nested("(?:", kMaxNesting + 1), Nested("(?i:", kMaxNesting + 1),
        Repeat("(", kMaxNesting / 2) + Nested("(?:", kMaxNesting / 2 + 1), Nested("(", 100'000)}) {
    ExpectRejected({deep, kNests, deep});
  }
}

// Errors are reported in the order of the text, also around a mended point.
TEST(CompileTest, ReportsTheFirstErrorOfTheText) {
  // Each row holds two faults and expects the earlier one. An unclosed "(" only counts at the end
  // of the text, so "(a\C" reports the escape. Size counts where the limit is crossed, so 300
  // classes win over the "\q" behind them.
  const BadCase kCases[] = {
      {"\\q\\C", kBadEscape, "\\q"},
      {"a**\\C", kNestedRepeat, "**"},
      {"[z-a\xff]", kBadRange, "z-a"},
      {"\\x{zz\xff", kBadEscape, "\\x{z"},
      {"(?x\xff", kPerlSyntax, "(?x"},
      {"(a\\C", kBadEscape, "\\C"},
      {"[a-\xff]", kBadUtf8, "\xff]"},
      {"\\q" + Nested("(", kMaxNesting + 1), kBadEscape, "\\q"},
      {"a)" + Nested("(", kMaxNesting + 1), kUnexpectedParen, "a)" + Nested("(", kMaxNesting + 1)},
      {"[z-a]" + Repeat("\\pL", 300), kBadRange, "z-a"},
      {Repeat("\\pL", 300) + "\\q", kTooLarge, Repeat("\\pL", 300) + "\\q"},
  };
  for (const BadCase& c : kCases) ExpectRejected(c);
}

// Shapes whose work in the engine grows faster than their size are turned away before
// the engine sees them; each of these would take it a second or more.
TEST(CompileTest, TurnsAwayPatternsThatWouldCompileSlowly) {
  std::string open_branches;
  // Multiplying by 7919 gives distinct branches with varied digits, such as T0x* and T7919x*. The
  // largest product is about 79 million, which fits an int.
  for (int i = 0; i < 10'000; ++i) open_branches += "|T" + std::to_string(i * 7919) + "x*";
  for (const std::string& slow : {
           "[" + Repeat("[:", 60'000),                         // rescanned for ":]" at every "[:"
           Repeat("a?", 20'000),                               // merged into a{0,20000}
           Repeat("ab|ab|cd|", 10'000),                        // factored into empty rests
           open_branches.substr(1),                            // branches ending in loops
           Nested("(?:a", kMaxNesting, Repeat("b", 100'000)),  // content copied at every close
       }) {
    // The size error replaces any other: the first pattern also lacks its closing bracket, but
    // must not be reported for that.
    ExpectRejected({slow, kTooLarge, slow});
  }
  // The same branches without the trailing "x*" must compile, so neither the number of branches
  // nor their shared "T" is enough for a refusal.
  std::string literal_branches;
  for (int i = 0; i < 10'000; ++i) literal_branches += "|T" + std::to_string(i * 7919);
  ExpectCompiles(literal_branches.substr(1));
  // The "b" keeps neighbouring "a?" from being merged into one counted repetition.
  ExpectCompiles(Repeat("a?b", 5'000));
}

struct SearchCase {
  std::string_view pattern;
  std::string_view text;
  bool matched;
};

TEST(RegexpTest, SearchesWithTheRequiredSettings) {
  // A flag group with a colon covers only its own content: "(?i:t)est" accepts "T" but still needs
  // a lower-case "est", so "TEST" fails.
  const SearchCase kCases[] = {
      {"Foo", "TestFooBar", true},  // unanchored
      {"^Foo", "TestFoo", false},     {"Foo$", "TestFoo", true},
      {"Foo$", "TestFooBar", false},  {"(Foo$)", "TestFoo", true},
      {"Foo\\z", "TestFoo", true},    {"^$", "", true},
      {"a.c", "a\nc", false},                                    // "." stops at a line feed
      {"(?s)a.c", "a\nc", true},      {"a[^x]c", "a\nc", true},  // a negated class does not
      {"^b", "a\nb", false},  // "^" and "$" only at the ends of the text
      {"a$", "a\nb", false},          {"(?m)^b", "a\nb", true},
      {"test", "TEST", false},  // case-sensitive unless asked
      {"(?i)test", "TEST", true},     {"(?i:t)est", "TEST", false},
      {"\\bfoo\\b", "a foo b", true}, {"\\bfoo\\b", "afoob", false},
      {"\\d+", "x42", true},          {"\\pL", "é", true},
      {"\\p{Greek}", "α", true},      {"[[:digit:]]", "x", false},
      {"(?<n>b)", "abc", true},       {"x{01}", "x{01}", true},
      {"\\x{e9}", "é", true},
  };
  for (const SearchCase& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " in " + std::string(c.text));
    const CompileResult result = Compile(c.pattern);
    // This must be an ASSERT, because the search below dereferences the pointer.
    ASSERT_NE(result.regexp, nullptr) << result.error;
    EXPECT_EQ(result.regexp->Search(c.text), c.matched);
  }
}

TEST(ScanPatternTest, EstimatesCountedRepetitionByMultiplying) {
  // A plain character costs about one per copy, leaving under a tenth for overhead.
  EXPECT_LT(ScanPattern("x{1000}").cost, 1100);
  EXPECT_GT(ScanPattern("(x{10}){100}").cost, 1000);
  // This asks for 10 * 100 = 1000 copies, as the line above does, but of "\pL", which weighs far
  // more than "x" and so passes the limit.
  EXPECT_GT(ScanPattern("(?:\\pL{10}){100}").cost, kMaxCost);
  EXPECT_FALSE(ScanPattern("(?:\\pL{10}){100}").finding->cut_in_class);
}

}  // namespace
}  // namespace harness::patterns
