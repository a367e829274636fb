/*
 * Feeds whole command lines to Parse and checks the outcome kind, the message and the state left
 * in the FlagSet. The table tests build a fresh FlagSet for each row, because a set takes in only
 * one command line and a later Parse on it changes nothing. Good rows compare the flags' value
 * texts with the expected ones, bad rows pin the exact message, and help rows expect neither an
 * error nor a message. The last tests go for robustness instead, with words of a megabyte and
 * random words from a fixed seed, and check mainly the kind of outcome.
 */
#include "harness/flags/parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace harness::flags {
namespace {

using Words = std::vector<std::string>;
using Values = std::vector<std::pair<std::string, std::string>>;  // flag name, value text
using Kind = ParseOutcome::Kind;

// The CPU count handed to FlagSet becomes the default of test.parallel. Fixing it here keeps the
// expected values the same on machines with other core counts.
constexpr int kCpus = 8;

// Values are written as ValueText prints them, not as they were typed: the word -test.count=0x10
// expects "16", and -test.timeout=1h30m expects "1h30m0s".
struct GoodCase {
  Words words;
  Values values;  // the flags named here hold these; every other flag keeps its default
};

// An empty value list is a real claim: after parsing, the flags must still show their defaults.
// That holds for -test.v followed by -test.v=false, since the later word overwrites the earlier
// one, and for -test.timeout=0, since zero is the default there.
TEST(ParseTest, AppliesGoodCommandLines) {
  // Flags that need a value take the next word whatever it looks like, so "-test.run", "-test.v"
  // makes "-test.v" the pattern and leaves verbosity alone. Even "--" is taken as a value in that
  // position. Only the first "=" splits a word, so -test.run=a=b yields "a=b".
  const GoodCase kCases[] = {
      {{}, {}},
      {{"-test.v"}, {{"test.v", "true"}}},
      {{"--test.v"}, {{"test.v", "true"}}},
      {{"-test.v=tojson"}, {{"test.v", "tojson"}}},
      {{"-test.v", "-test.v=false"}, {}},
      // Boolean-style flags never take the next word: the converter word ends the flags.
      {{"-test.v", "tojson"}, {{"test.v", "true"}}},
      {{"-test.short", "false", "-test.v"}, {{"test.short", "true"}}},
      {{"-test.short=T"}, {{"test.short", "true"}}},
      {{"-test.short=0"}, {}},
      {{"-test.run", "-test.v"}, {{"test.run", "-test.v"}}},
      {{"-test.run", "--"}, {{"test.run", "--"}}},
      {{"-test.run="}, {}},
      {{"-test.run=a=b"}, {{"test.run", "a=b"}}},
      // A lone "-", a word not starting with "-" or a "--" ends the flags: the words after it
      // are ignored, flags, help requests and undefined flags alike.
      {{"--test.run", "Foo/Bar", "x"}, {{"test.run", "Foo/Bar"}}},
      {{"-"}, {}},
      {{"-", "-test.v"}, {}},
      {{"--"}, {}},
      {{"--", "-test.v"}, {}},
      {{"--", "-test.count=3", "-h"}, {}},
      {{"-test.count=1", "word", "-x"}, {{"test.count", "1"}}},
      {{"x", "-test.run=y", "--help", "-nope"}, {}},
      {{"", "-test.v"}, {}},
      {{"-test.count=3", "-test.count=5"}, {{"test.count", "5"}}},
      {{"-test.count=0x10"}, {{"test.count", "16"}}},
      {{"-test.count=0b101"}, {{"test.count", "5"}}},
      {{"-test.count=010"}, {{"test.count", "8"}}},
      {{"-test.count=1_000"}, {{"test.count", "1000"}}},
      {{"-test.count=0"}, {{"test.count", "0"}}},
      {{"-test.parallel=0"}, {{"test.parallel", "0"}}},
      {{"-test.parallel", "-3"}, {{"test.parallel", "-3"}}},
      {{"-test.timeout=1h30m"}, {{"test.timeout", "1h30m0s"}}},
      {{"-test.timeout=.5s"}, {{"test.timeout", "500ms"}}},
      {{"-test.timeout=1.s"}, {{"test.timeout", "1s"}}},
      {{"-test.timeout=0"}, {}},
      {{"-test.timeout=-5s"}, {{"test.timeout", "-5s"}}},
      {{"-test.benchtime=100x"}, {{"test.benchtime", "100x"}}},
      {{"-test.benchtime", "2s"}, {{"test.benchtime", "2s"}}},
      {{"-test.fuzzminimizetime=0"}, {{"test.fuzzminimizetime", "0s"}}},
      {{"-test.fuzzminimizetime=0x"}, {{"test.fuzzminimizetime", "0s"}}},
      {{"-test.fuzzminimizetime=5s", "-test.fuzzminimizetime=0s"},
       {{"test.fuzzminimizetime", "0s"}}},
      {{"-test.fuzztime=30x"}, {{"test.fuzztime", "30x"}}},
      {{"-test.shuffle=on", "-test.cpu", "1,2", "-test.coverdir=/tmp/c"},
       {{"test.shuffle", "on"}, {"test.cpu", "1,2"}, {"test.coverdir", "/tmp/c"}}},
      {{"-test.blockprofilerate=-1", "-test.memprofilerate=1", "-test.mutexprofilefraction=0"},
       {{"test.blockprofilerate", "-1"},
        {"test.memprofilerate", "1"},
        {"test.mutexprofilefraction", "0"}}},
  };
  for (const GoodCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    // A set shared between rows would ignore the second row's words, as ParsesOnlyOnce shows.
    FlagSet flags(kCpus);
    const ParseOutcome outcome = Parse(flags, c.words);
    EXPECT_EQ(outcome.kind, Kind::kOk);
    EXPECT_EQ(outcome.message, "");
    // The set counts as parsed even when the line was empty or ended at its first word.
    EXPECT_TRUE(flags.parsed());
    // Goes through the flags of the set rather than the names in the row, so a word that also
    // changes some unrelated flag fails the test.
    for (const Flag& flag : flags.flags()) {
      // Starts from the default text and replaces it only if the row names this flag. For
      // {"-test.count=3", "-test.count=5"}, test.count is held to "5" and the other flags to their
      // defaults.
      std::string expected = flags.DefaultText(flag);
      for (const auto& [name, value] : c.values) {
        if (name == flag.name) expected = value;
      }
      EXPECT_EQ(flags.ValueText(flag), expected) << flag.name;
    }
  }
}

// Reads the typed Settings fields, which the table above sees only through their text forms.
TEST(ParseTest, SettingsHoldTheParsedValues) {
  FlagSet flags(kCpus);
  ASSERT_EQ(Parse(flags, {"-test.v=tojson", "-test.benchtime=100x", "-test.timeout=2s",
                          "-test.count=7", "-test.short", "-test.run=^A$"})
                .kind,
            Kind::kOk);
  const Settings& s = flags.settings();
  // The converter word turns on both fields: output for the converter is verbose too.
  EXPECT_TRUE(s.v.verbose);
  EXPECT_TRUE(s.v.converter);
  // A value with the x suffix fills count and leaves duration at zero. A duration would do the
  // reverse.
  EXPECT_EQ(s.benchtime.count, 100);
  EXPECT_EQ(s.benchtime.duration, 0);
  // Durations are held in nanoseconds, so 2s is 2'000'000'000.
  EXPECT_EQ(s.timeout, 2'000'000'000);
  EXPECT_EQ(s.count, 7u);
  EXPECT_TRUE(s.short_);
  EXPECT_EQ(s.run, "^A$");
  // Neither this flag nor fuzzminimizetime is on the line, so both show their defaults: the CPU
  // count given to the constructor, and 60 seconds.
  EXPECT_EQ(s.parallel, kCpus);
  EXPECT_EQ(s.fuzzminimizetime.duration, 60'000'000'000);
}

// A help request ends parsing at once, so the words after it are not judged: -x and -test.v=bad
// would be errors on their own. In the last row "x" is consumed as the value of -test.run, which
// leaves --help in flag position.
TEST(ParseTest, RecognisesHelpRequests) {
  const Words kCases[] = {
      {"-h"},        {"--h"},      {"-help"},         {"--help"},
      {"-help=yes"}, {"-h", "-x"}, {"-test.v", "-h"}, {"-test.run", "x", "--help", "-test.v=bad"},
  };
  for (const Words& words : kCases) {
    SCOPED_TRACE(testing::PrintToString(words));
    FlagSet flags(kCpus);
    const ParseOutcome outcome = Parse(flags, words);
    EXPECT_EQ(outcome.kind, Kind::kHelp);
    // Help is not an error, so there is no message to print for it.
    EXPECT_EQ(outcome.message, "");
  }
}

// The message is compared in full, so a change of wording in the parser has to be repeated here.
struct BadCase {
  Words words;
  std::string message;
};

// Messages about a flag name it with a single dash however it was typed: --x is reported as -x. A
// syntax error quotes the whole word as it came, so --=1 keeps both dashes. Names must match
// completely and in case, which is why -test.V, -test.ver and -v count as undefined.
TEST(ParseTest, ReportsTheFirstBadWord) {
  // The order of words decides between outcomes: "-x", "-h" is an error because the undefined flag
  // comes first, while the help test has the same words reversed and gets help. For -test.v the
  // reason after the colon repeats the flag and value, while the other boolean flags say only
  // "parse error".
  const BadCase kCases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-x=1"}, "flag provided but not defined: -x"},
      {{"--x"}, "flag provided but not defined: -x"},
      {{"-x", "-h"}, "flag provided but not defined: -x"},
      {{"-test.V"}, "flag provided but not defined: -test.V"},
      {{"-test.ver"}, "flag provided but not defined: -test.ver"},
      {{"-test."}, "flag provided but not defined: -test."},
      {{"-v"}, "flag provided but not defined: -v"},
      {{"-help2"}, "flag provided but not defined: -help2"},
      {{"---test.v"}, "bad flag syntax: ---test.v"},
      {{"-=1"}, "bad flag syntax: -=1"},
      {{"--=1"}, "bad flag syntax: --=1"},
      {{"-="}, "bad flag syntax: -="},
      {{"-test.v=1"}, R"(invalid boolean value "1" for -test.v: invalid flag -test.v=1)"},
      {{"-test.v="}, R"(invalid boolean value "" for -test.v: invalid flag -test.v=)"},
      {{"-test.short="}, R"(invalid boolean value "" for -test.short: parse error)"},
      {{"--test.benchmem=yes"}, R"(invalid boolean value "yes" for -test.benchmem: parse error)"},
      {{"-test.run"}, "flag needs an argument: -test.run"},
      {{"-test.v", "--test.count"}, "flag needs an argument: -test.count"},
      {{"-test.count=_1"}, R"(invalid value "_1" for flag -test.count: parse error)"},
      {{"-test.count=1__0"}, R"(invalid value "1__0" for flag -test.count: parse error)"},
      {{"-test.count=1_"}, R"(invalid value "1_" for flag -test.count: parse error)"},
      {{"-test.count=-1"}, R"(invalid value "-1" for flag -test.count: parse error)"},
      {{"-test.count", "99999999999999999999"},
       R"(invalid value "99999999999999999999" for flag -test.count: value out of range)"},
      {{"-test.parallel=9223372036854775808"},
       R"(invalid value "9223372036854775808" for flag -test.parallel: value out of range)"},
      {{"-test.timeout=10"}, R"(invalid value "10" for flag -test.timeout: parse error)"},
      {{"-test.timeout=1d"}, R"(invalid value "1d" for flag -test.timeout: parse error)"},
      {{"-test.benchtime=0x"}, R"(invalid value "0x" for flag -test.benchtime: invalid count)"},
      {{"-test.benchtime=x"}, R"(invalid value "x" for flag -test.benchtime: invalid count)"},
      {{"-test.benchtime=1.5x"}, R"(invalid value "1.5x" for flag -test.benchtime: invalid count)"},
      {{"-test.benchtime=1_0x"}, R"(invalid value "1_0x" for flag -test.benchtime: invalid count)"},
      {{"-test.benchtime=0s"}, R"(invalid value "0s" for flag -test.benchtime: invalid duration)"},
      {{"-test.benchtime=0"}, R"(invalid value "0" for flag -test.benchtime: invalid duration)"},
      {{"-test.benchtime=-1s"},
       R"(invalid value "-1s" for flag -test.benchtime: invalid duration)"},
      {{"-test.benchtime=5X"}, R"(invalid value "5X" for flag -test.benchtime: invalid duration)"},
      {{"-test.fuzztime=0s"}, R"(invalid value "0s" for flag -test.fuzztime: invalid duration)"},
      // The value is shown in its quoted form, the word and the name as they are.
      {{"-test.count=\t\"\xff"}, R"(invalid value "\t\"\xff" for flag -test.count: parse error)"},
      {{"-test.v=\xc2\xa0"},
       "invalid boolean value \"\\u00a0\" for -test.v: invalid flag -test.v=\xc2\xa0"},
      {{"-\xff\n"}, "flag provided but not defined: -\xff\n"},
      {{"---\n"}, "bad flag syntax: ---\n"},
      // Only the first failure counts; the words after it are never looked at.
      {{"-test.count=2", "-test.count=z", "-x"},
       R"(invalid value "z" for flag -test.count: parse error)"},
  };
  for (const BadCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    FlagSet flags(kCpus);
    const ParseOutcome outcome = Parse(flags, c.words);
    EXPECT_EQ(outcome.kind, Kind::kError);
    EXPECT_EQ(outcome.message, c.message);
    // A failed line uses up the set as well, so parsed() tells that Parse has run, not that it
    // succeeded.
    EXPECT_TRUE(flags.parsed());
  }
}

// The second call returns kOk without looking at its words: the undefined -x goes unreported and
// count stays at 2. Code that needs to read another command line must create a new FlagSet.
TEST(ParseTest, ParsesOnlyOnce) {
  FlagSet flags(kCpus);
  ASSERT_EQ(Parse(flags, {"-test.count=2"}).kind, Kind::kOk);
  const ParseOutcome again = Parse(flags, {"-test.count=3", "-x"});
  EXPECT_EQ(again.kind, Kind::kOk);
  EXPECT_EQ(again.message, "");
  EXPECT_EQ(flags.settings().count, 2u);
}

// Each huge text is 1 << 20, or 1,048,576, characters long, enough to expose number parsing that
// overflows or buffers of a fixed size.
TEST(ParseTest, SurvivesHugeWords) {
  const std::string kHuge(1 << 20, 'a');
  const std::string kHugeDigits(1 << 20, '9');
  struct Case {
    Words words;
    Kind kind;
  };
  // The same digits fail as a whole number, which overflows, but pass after "0.", where digits
  // beyond the precision are ignored. The word made only of dashes is bad syntax from its third
  // dash on. The last row starts with a word that has no dash, so it ends the flags and the -x
  // behind it does no harm.
  const Case kCases[] = {
      {{"-" + kHuge}, Kind::kError},
      {{"-test.run=" + kHuge}, Kind::kOk},
      {{"-test.run", kHuge}, Kind::kOk},
      {{"-test.count=" + kHugeDigits}, Kind::kError},
      {{"-test.timeout=" + kHugeDigits + "s"}, Kind::kError},
      {{"-test.timeout=0." + kHugeDigits + "s"}, Kind::kOk},
      {{"-test.benchtime=" + kHugeDigits + "x"}, Kind::kError},
      {{"-test.v=" + kHuge}, Kind::kError},
      {{std::string(1 << 20, '-')}, Kind::kError},
      {{kHuge, "-x"}, Kind::kOk},
  };
  for (const Case& c : kCases) {
    // Only the first 20 characters go into the trace, so that a failure does not print a megabyte.
    // Every row therefore needs at least one word.
    SCOPED_TRACE(c.words[0].substr(0, 20));
    FlagSet flags(kCpus);
    EXPECT_EQ(Parse(flags, c.words).kind, c.kind);
  }
  // The table compares kinds only. This part makes sure that the long value also arrives uncut.
  FlagSet flags(kCpus);
  ASSERT_EQ(Parse(flags, {"-test.run", kHuge}).kind, Kind::kOk);
  EXPECT_EQ(flags.settings().run, kHuge);
}

// Random words built mostly from the characters the parser looks at: whatever they are,
// the outcome is one of the known forms and nothing reads out of bounds.
TEST(ParseTest, SurvivesArbitraryWords) {
  // The NUL piece is built with a length, since a plain "\0" literal would convert to an empty
  // string.
  static const std::string kPieces[] = {"-",
                                        "--",
                                        "=",
                                        "test.",
                                        "v",
                                        "run",
                                        "count",
                                        "x",
                                        "h",
                                        "help",
                                        "0",
                                        "1",
                                        "s",
                                        "\xff",
                                        "\xc2",
                                        "\n",
                                        std::string(1, '\0'),
                                        "tojson",
                                        "_",
                                        "benchtime"};
  // The beginnings of the error messages that the parser may give. A new form of message must be
  // added here, or the random words that trigger it fail the test.
  static const std::string kPrefixes[] = {"bad flag syntax: ", "flag provided but not defined: -",
                                          "invalid boolean value ", "flag needs an argument: -",
                                          "invalid value "};
  // The fixed seed makes each run produce the same words, so a failing round can be repeated.
  std::mt19937 random(1234);
  for (int round = 0; round < 20000; ++round) {
    // Zero to four words, each made of zero to five pieces, so empty command lines and empty words
    // turn up too.
    Words words(random() % 5);
    for (std::string& word : words) {
      for (int n = static_cast<int>(random() % 6); n > 0; --n) {
        // About one piece in four is a single random byte, cut from the generator's number by the
        // cast. The rest come from the list, which makes near-valid flags likely enough to reach
        // the value parsers.
        word += random() % 4 == 0 ? std::string(1, static_cast<char>(random()))
                                  : kPieces[random() % std::size(kPieces)];
      }
    }
    SCOPED_TRACE(testing::PrintToString(words));
    FlagSet flags(kCpus);
    const ParseOutcome outcome = Parse(flags, words);
    // Both kOk and kHelp must come without a message. Which of the two it is does not matter for
    // random input.
    if (outcome.kind != Kind::kError) {
      ASSERT_EQ(outcome.message, "");
      continue;
    }
    bool known = false;
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test. A prefix further inside the message does not count.
    for (const std::string& prefix : kPrefixes) known |= outcome.message.rfind(prefix, 0) == 0;
    ASSERT_TRUE(known) << outcome.message;
  }
}

}  // namespace
}  // namespace harness::flags
