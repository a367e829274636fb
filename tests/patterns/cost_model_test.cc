// The cost model's prices against the engine's own program sizes (RE2::ProgramSize), so
// that an engine whose programs grow or shrink, a new Unicode version's tables among
// them, fails here before the budget (kMaxCost) stops meaning what its comment says.
#include "harness/patterns/cost_model.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "harness/patterns/cost_prices.h"
#include "harness/patterns/syntax_scan.h"
#include "harness/patterns/unicode_class_sizes.h"

namespace harness::patterns {
namespace {

// Enough units that the engine's few fixed instructions do not count.
std::string Repeat(std::string_view unit, int times, std::string_view prefix = "") {
  std::string out(prefix);
  for (int i = 0; i < times; ++i) out.append(unit);
  return out;
}

// The Unicode tables that unicode_class_sizes.cc lists by name.
constexpr std::string_view kListedTables[] = {"L",  "Lo",     "Ll", "Lu", "Mn", "M", "S",
                                              "So", "Common", "P",  "Po", "Mc", "N"};

struct Band {
  double low;
  double high;
};

void ExpectRatiosWithin(const std::vector<std::string>& patterns, Band band) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(int64_t{64} << 20);
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(pattern.size() > 60 ? pattern.substr(0, 60) + "..." : pattern);
    const ScanResult scan = ScanPattern(pattern);
    ASSERT_FALSE(scan.finding.has_value());
    const RE2 engine(pattern, options);
    ASSERT_TRUE(engine.ok()) << engine.error();
    const double ratio = static_cast<double>(scan.cost) / engine.ProgramSize();
    EXPECT_GE(ratio, band.low) << "estimate " << scan.cost << ", program " << engine.ProgramSize();
    EXPECT_LE(ratio, band.high) << "estimate " << scan.cost << ", program " << engine.ProgramSize();
  }
}

// What the model takes from the engine as it is: the Unicode tables (unicode_class_sizes.h),
// literals, copies of a counted repetition, captures.
TEST(CostModelCalibrationTest, TakesSizesFromTheEngine) {
  std::vector<std::string> patterns = {
      Repeat("TestSomethingLong", 20),
      Repeat("é", 100),
      Repeat("日", 100),
      Repeat("(a)", 50),
      Repeat("\\b", 50),
      Repeat("[\\x{100}-\\x{10FFFF}]", 20),
      "a{1000}",
      "(abc){50}",
      "(?:\\pL{10}){10}",
      "[\\pL\\pN]",
  };
  for (std::string_view name : kListedTables) patterns.push_back("\\p{" + std::string(name) + "}");
  ExpectRatiosWithin(patterns, {0.9, 1.1});
}

// What the model charges above the program: the parser's work on a class node, a
// repetition or case folding, the compiler's on optional copies, and the default price of
// a Unicode table not listed, which the largest of those must stay under.
TEST(CostModelCalibrationTest, ChargesAboveTheEngineWhereItWorksMore) {
  ExpectRatiosWithin(
      {
          Repeat(".", 50),
          Repeat("TestSomething", 10, "(?i)"),
          Repeat("[a-z]", 50),
          Repeat("[^a-z]", 50),
          Repeat("[a-zA-Z0-9_]", 50),
          Repeat("[a-z]", 50, "(?i)"),
          Repeat("\\D", 50),
          Repeat("\\w+", 50),
          Repeat("(?:ab|cd)", 50),
          Repeat("a*b+c?", 30),
          Repeat("x?", 30),
          Repeat("ab|cd|", 50, "x"),
          Repeat("Test[A-Z][a-z]+", 20),
          Repeat("(?:Alpha|Beta|Gamma)", 20, "(?i)"),
          "x{10,200}",
          "(?i)\\pL",
          "\\p{No}",
          "\\p{Lm}",
          "\\p{Ps}",
          "\\p{Pe}",
          "\\p{Sm}",
          "\\p{Arabic}",
          "\\p{Han}",
          "\\p{Latin}",
      },
      {1.0, 4.5});
}

// A negated table is priced as the table itself, while the engine's program for it is up
// to twice as large (\P{N}), and for some names not listed above the default (\P{No}).
// The engine's memory cap (kMaxMem, regexp.h) then stops what the budget lets through.
TEST(CostModelCalibrationTest, PricesANegatedTableAsTheTableItself) {
  std::vector<std::string> patterns;
  for (std::string_view name : kListedTables) {
    patterns.push_back("\\P{" + std::string(name) + "}");
    patterns.push_back("[^\\p{" + std::string(name) + "}]");
  }
  for (std::string_view name : {"No", "Nd", "Lm", "Sm", "Ps"}) {
    patterns.push_back("\\P{" + std::string(name) + "}");
  }
  ExpectRatiosWithin(patterns, {0.45, 1.1});
}

// The engine's program for one more copy of `unit`, in instructions: what a pattern of many
// copies grows by per copy, so that the program's fixed start and end do not count.
double EngineSizePerCopy(std::string_view unit) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(int64_t{64} << 20);
  constexpr int kCopies = 20;
  const RE2 fewer(Repeat(unit, kCopies), options);
  const RE2 more(Repeat(unit, 2 * kCopies), options);
  EXPECT_TRUE(fewer.ok() && more.ok()) << unit;
  return static_cast<double>(more.ProgramSize() - fewer.ProgramSize()) / kCopies;
}

// How far the engine may move from a price before the price counts as stale.
constexpr double kDriftTolerance = 0.05;

// Each price, by the constant it rests on, against the engine's program for the construct
// it prices. A price taken from the engine stays within the tolerance of the program's size
// either way; a price raised for the parser's work (which no program size shows) must still
// cover the program. A failure names the constant to measure again on the linked engine.
TEST(CostModelCalibrationTest, EachPriceStillMatchesTheEngine) {
  enum class Kind { kTaken, kRaised };
  struct Price {
    std::string constant;
    std::string unit;  // the construct, one copy
    int64_t price;     // what the model charges for one copy of it
    Kind kind;
  };
  std::vector<Price> prices = {
      {"kAssertionCost", "\\b", kAssertionCost, Kind::kTaken},
      {"kCaptureCost", "(a)", 1 + kCaptureCost, Kind::kTaken},
      // "k" folds to three characters, the most of any ASCII letter.
      {"kFoldExtra", "(?i:k)", 1 + kFoldExtra, Kind::kTaken},
      {"kDotCost", ".", kDotCost, Kind::kRaised},
      {"kPerlClassCost", "\\d", kPerlClassCost, Kind::kRaised},
      {"kPerlClassCost", "\\s", kPerlClassCost, Kind::kRaised},
      {"kPerlClassCost", "\\w", kPerlClassCost, Kind::kRaised},
      {"kNegatedClassCost", "\\D", kNegatedClassCost, Kind::kRaised},
      {"kNegatedClassCost", "\\S", kNegatedClassCost, Kind::kRaised},
      {"kNegatedClassCost", "\\W", kNegatedClassCost, Kind::kRaised},
      {"kClassCost", "[a-z]", kClassCost + 1, Kind::kRaised},
      {"kNegatedClassCost", "[^a-z]", kClassCost + kNegatedClassCost + 1, Kind::kRaised},
      {"kMixedLengthRangeCost", "[\\x{7f}-\\x{80}]", kClassCost + 2 + kMixedLengthRangeCost,
       Kind::kRaised},
      {"kMixedLengthRangeCost", "[\\x{80}-\\x{10000}]", kClassCost + 4 + kMixedLengthRangeCost,
       Kind::kRaised},
      {"kMixedLengthRangeCost", "[\\x{100}-\\x{10FFFF}]", kClassCost + 4 + kMixedLengthRangeCost,
       Kind::kRaised},
      {"kFoldClassExtra, kFoldClassFactor", "(?i:[a-z])",
       (kClassCost + 1 + kFoldClassExtra) * kFoldClassFactor, Kind::kRaised},
      {"kFoldClassExtra, kFoldClassFactor, kFoldSpanShift", "(?i:[\\x{100}-\\x{4ff}])",
       (kClassCost + 2 + (0x3ff >> kFoldSpanShift) + kFoldClassExtra) * kFoldClassFactor,
       Kind::kRaised},
  };
  for (const UnicodeTableSize& table : kUnicodeTableSizes) {
    prices.push_back({"kUnicodeTableSizes \"" + std::string(table.name) + "\"",
                      "\\p{" + std::string(table.name) + "}", table.size, Kind::kTaken});
  }
  // Every table not listed: the general categories, and the scripts with the largest tables.
  for (std::string_view name :
       {"C",        "Cc",    "Cf",       "Co",         "Cs",    "Lm",  "Lt",
        "Me",       "Nd",    "Nl",       "No",         "Pc",    "Pd",  "Pe",
        "Pf",       "Pi",    "Ps",       "Sc",         "Sk",    "Sm",  "Z",
        "Zl",       "Zp",    "Zs",       "Arabic",     "Latin", "Han", "Inherited",
        "Ethiopic", "Greek", "Cyrillic", "Devanagari", "Hangul"}) {
    prices.push_back({"kOtherUnicodeTableSize", "\\p{" + std::string(name) + "}",
                      kOtherUnicodeTableSize, Kind::kRaised});
  }

  for (const Price& p : prices) {
    SCOPED_TRACE(p.unit);
    const double engine = EngineSizePerCopy(p.unit);
    const double allowed = engine * kDriftTolerance;
    const std::string moved = p.constant + ": the model prices \"" + p.unit + "\" at " +
                              std::to_string(p.price) + " instructions, the linked engine's " +
                              "program takes " + std::to_string(engine) + ", more than " +
                              std::to_string(int(kDriftTolerance * 100)) +
                              " % apart: measure the constant again on this engine";
    if (p.kind == Kind::kTaken) {
      EXPECT_LE(std::abs(static_cast<double>(p.price) - engine), std::max(allowed, 1.0)) << moved;
    } else {
      EXPECT_LE(engine - static_cast<double>(p.price), allowed) << moved;
    }
  }
}

}  // namespace
}  // namespace harness::patterns
