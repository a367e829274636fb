/*
 * Checks the help listing from the whole down to its parts. WriteUsage is compared with a golden
 * file, then watched write by write through a recording stream, and finally ShowUsage and
 * UsageEntry are tried on made-up usage texts and flags. The expected texts hold the exact tabs,
 * spaces and quotes, so a change of layout shows up in several tests at once.
 */
#include "harness/flags/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness/flags/parser.h"

namespace harness::flags {
namespace {

// Opens in binary mode so that line ends are compared as they are stored. A file that cannot be
// read records a failure and yields empty text; ASSERT_TRUE is no option here, because it needs a
// function returning void.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Remembers each write separately, to see how the listing is cut into writes.
class RecordingStream : public base::Stream {
 public:
  // Keeps a copy, since the view need not outlive the call.
  void Write(std::string_view text) override { writes.emplace_back(text); }
  std::vector<std::string> writes;
};

// The whole listing against tests/flags/usage.golden; UPDATE_GOLDEN=1 in the environment
// rewrites the file from the listing first, for a change that is meant.
TEST(UsageTest, MatchesTheGoldenListing) {
  // The CPU count appears in the listing as the default of test.parallel, so it must stay the one
  // the golden file was written with.
  const FlagSet flags(8);
  base::StringStream err;
  WriteUsage(err, "tests", flags);
  const std::string golden = TARN_SOURCE_DIR "/tests/flags/usage.golden";
  const char* update = std::getenv("UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream out(golden, std::ios::binary | std::ios::trunc);
    out << err.text();
    // Closing flushes the file, so a late write error still shows in good() and the comparison
    // below reads the complete text.
    out.close();
    ASSERT_TRUE(out.good()) << "cannot write " << golden;
    std::printf("rewrote %s\n", golden.c_str());
  }
  EXPECT_EQ(err.text(), ReadFile(golden))
      << "The usage listing differs from " << golden
      << "; if the change is meant, run this test again with UPDATE_GOLDEN=1 to rewrite it.";
}

TEST(UsageTest, WritesTheHeadingAndEachEntryApart) {
  const FlagSet flags(8);
  RecordingStream err;
  WriteUsage(err, "C:\\bin\\tests.exe", flags);
  // One write for the heading and one for each flag in the table, none split or joined.
  ASSERT_EQ(err.writes.size(), 1 + FlagTable().size());
  EXPECT_EQ(err.writes[0], "Usage of C:\\bin\\tests.exe:\n");
  // This entry and the last one depend on the table's order: a flag added before test.bench or
  // after test.v changes what is expected here.
  EXPECT_EQ(err.writes[1], "  -test.bench regexp\n    \trun only benchmarks matching regexp\n");
  EXPECT_EQ(err.writes.back(), "  -test.v\n    \tverbose: print additional output\n");
}

// The defaults are the values at creation: neither parsing nor the CPU count of another
// set changes what the listing shows.
TEST(UsageTest, ShowsDefaultsFromCreation) {
  FlagSet flags(3);
  ASSERT_EQ(Parse(flags, {"-test.parallel=5", "-test.shuffle=on", "-test.count=9"}).kind,
            ParseOutcome::Kind::kOk);
  RecordingStream err;
  WriteUsage(err, "tests", flags);
  // The space after the name keeps a longer name with the same beginning from matching. It also
  // limits the search to flags with an argument word, as a boolean entry continues with a tab or a
  // line break. If nothing matches, the empty string makes the checks below fail.
  auto entry_of = [&](std::string_view name) {
    for (const std::string& entry : err.writes) {
      if (entry.rfind("  -" + std::string(name) + " ", 0) == 0) return entry;
    }
    return std::string();
  };
  EXPECT_EQ(entry_of("test.parallel"),
            "  -test.parallel n\n    \trun at most n tests in parallel (default 3)\n");
  EXPECT_EQ(entry_of("test.count"),
            "  -test.count n\n    \trun tests and benchmarks n times (default 1)\n");
  EXPECT_NE(entry_of("test.shuffle").find("(default \"off\")"), std::string::npos);
}

// The first word in back quotes becomes the argument's name and loses its quotes in the text.
// Without a complete pair the kind supplies the name, such as "int" or "value", and boolean-style
// kinds have none.
TEST(UsageTest, DropsOnlyTheFirstPairOfBackQuotes) {
  struct Case {
    std::string usage;
    Kind kind;
    std::string arg_word;
    std::string text;
  };
  const Case kCases[] = {
      {"write to `file`", Kind::kString, "file", "write to file"},
      {"for `d` or Nx if `d` is", Kind::kDurationOrCount, "d", "for d or Nx if `d` is"},
      {"a lone ` quote", Kind::kInt, "int", "a lone ` quote"},
      {"empty `` word", Kind::kUint, "", "empty  word"},
      {"no word", Kind::kString, "string", "no word"},
      {"no word", Kind::kDuration, "duration", "no word"},
      {"no word", Kind::kDurationOrCount, "value", "no word"},
      {"no word", Kind::kBool, "", "no word"},
      {"no word", Kind::kVerbosity, "", "no word"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.usage);
    const ShownUsage shown = ShowUsage(c.usage, c.kind);
    EXPECT_EQ(shown.arg_word, c.arg_word);
    EXPECT_EQ(shown.text, c.text);
  }
}

// The default text is passed in, so these flags need no row in the flag table.
TEST(UsageTest, EntryLayout) {
  struct Case {
    Flag flag;
    std::string default_text;
    std::string entry;
  };
  // The usage stays on the first line for the one-letter "x" but moves to the next for "ab".
  // Defaults of "false", "0" and "0s" are left out, string defaults are quoted and escaped, and a
  // line break within the usage gets the same indent as its first line.
  const Case kCases[] = {
      // A short boolean-style flag keeps its usage on the first line.
      {{"x", Kind::kBool, "be brief", &Settings::benchmem}, "false", "  -x\tbe brief\n"},
      {{"x", Kind::kBool, "be brief", &Settings::benchmem},
       "true",
       "  -x\tbe brief (default true)\n"},
      {{"ab", Kind::kBool, "b", &Settings::benchmem}, "false", "  -ab\n    \tb\n"},
      {{"n", Kind::kInt, "two\nlines", &Settings::parallel},
       "0",
       "  -n int\n    \ttwo\n    \tlines\n"},
      {{"s", Kind::kString, "say `it`", &Settings::run},
       "a\"b",
       "  -s it\n    \tsay it (default \"a\\\"b\")\n"},
      {{"d", Kind::kDuration, "wait", &Settings::timeout}, "0s", "  -d duration\n    \twait\n"},
      {{"d", Kind::kDuration, "wait", &Settings::timeout},
       "1m0s",
       "  -d duration\n    \twait (default 1m0s)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(UsageEntry(c.flag, c.default_text), c.entry);
  }
}

}  // namespace
}  // namespace harness::flags
