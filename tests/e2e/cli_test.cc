// The executable run end to end: its command line, run sequence, streams and statuses.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e/runner.h"

namespace e2e {
namespace {

constexpr char kWarning[] = "testing: warning: no tests to run\n";
constexpr char kPass[] = "PASS\n";

TEST(Run, PassingRuns) {
  CheckCases({
      {{}, kPass, kWarning, 0},
      {{"-test.v=true"}, kPass, kWarning, 0},
      {{"-test.v", "-test.v=false"}, kPass, kWarning, 0},
      {{"-test.count=0"}, kPass, kWarning, 0},
      {{"-test.count=3", "-test.count=5"}, kPass, kWarning, 0},
      {{"-test.cpu=1,,2"}, kPass, kWarning, 0},
      {{"-test.cpu= 2 "}, kPass, kWarning, 0},
      {{"-test.cpu=1,2,3,4"}, kPass, kWarning, 0},
      {{"-test.cpu= , ,"}, kPass, kWarning, 0},
      // Counts far above the machine's are a setting like any other.
      {{"-test.cpu=2147483648"}, kPass, kWarning, 0},
      {{"-test.cpu=9223372036854775807"}, kPass, kWarning, 0},
      {{"-test.timeout=-1s"}, kPass, kWarning, 0},
      {{"-test.timeout=0"}, kPass, kWarning, 0},
      {{"-test.timeout=1h"}, kPass, kWarning, 0},
      {{"-test.bench=."}, kPass, "", 0},
      {{"-test.fuzz=x", "-test.fuzzcachedir=d"}, kPass, "", 0},
      // The -test.fuzz pattern is never compiled: there is no fuzz target to select.
      {{"-test.fuzz=[", "-test.fuzzcachedir=d"}, kPass, "", 0},
      {{"-test.fuzzworker"}, "", "", 0},
      {{"-test.fuzzworker", "-test.timeout=1ns"}, "", "", 0},
      {{"-test.failfast", "-test.fullpath", "-test.short", "-test.benchmem"}, kPass, kWarning, 0},
      {{"-test.paniconexit0"}, kPass, kWarning, 0},
      {{"-test.parallel=1"}, kPass, kWarning, 0},
  });
}

TEST(Run, ConverterMode) {
  CheckCases({
      // The warning shares standard output with the verdict, which the frame marker opens.
      {{"-test.v=tojson"}, std::string(kWarning) + "\x16PASS\n", "", 0},
      {{"-test.v=tojson", "-test.bench=."}, "\x16PASS\n", "", 0},
      // The switch comes after parsing, so parse errors still reach standard error.
      {{"-test.v=tojson", "-test.x"}, "", "flag provided but not defined: -test.x\n{usage}", 2},
      // Converter mode needs the word in the same argument.
      {{"-test.v", "tojson"}, kPass, kWarning, 0},
      {{"-test.v=tojson", "-test.parallel=0"},
       "testing: -parallel can only be given a positive integer\n{usage}",
       "",
       2},
      {{"-test.v=tojson", "-test.cpu=0"}, "testing: invalid value \"0\" for -test.cpu\n", "", 1},
  });
}

TEST(Run, RejectedSettings) {
  const std::string parallel = "testing: -parallel can only be given a positive integer\n{usage}";
  const std::string fuzz = "testing: -test.fuzzcachedir must be set if -test.fuzz is set\n{usage}";
  const std::string shuffle = "testing: -shuffle should be \"off\", \"on\", or a valid integer: ";
  CheckCases({
      {{"-test.parallel=0"}, "", parallel, 2},
      {{"-test.parallel=-3"}, "", parallel, 2},
      {{"-test.parallel=0", "-test.list=."}, "", parallel, 2},
      {{"-test.fuzz=x"}, "", fuzz, 2},
      {{"-test.parallel=0", "-test.fuzz=x"}, "", parallel, 2},
      {{"-test.shuffle=Off"},
       "",
       shuffle + "std::from_chars: parsing \"Off\": invalid syntax\n",
       2},
      {{"-test.shuffle=x"}, "", shuffle + "std::from_chars: parsing \"x\": invalid syntax\n", 2},
      {{"-test.shuffle="}, "", shuffle + "std::from_chars: parsing \"\": invalid syntax\n", 2},
      {{"-test.shuffle=+-1"},
       "",
       shuffle + "std::from_chars: parsing \"+-1\": invalid syntax\n",
       2},
      {{"-test.shuffle=9223372036854775808"},
       "",
       shuffle + "std::from_chars: parsing \"9223372036854775808\": value out of range\n",
       2},
      // The shuffle comes before the CPU list.
      {{"-test.shuffle=x", "-test.cpu=0"},
       "",
       shuffle + "std::from_chars: parsing \"x\": invalid syntax\n",
       2},
  });
}

TEST(Run, Shuffle) {
  CheckCases({
      {{"-test.shuffle=42"}, "-test.shuffle 42\nPASS\n", kWarning, 0},
      {{"-test.shuffle=+42"}, "-test.shuffle 42\nPASS\n", kWarning, 0},
      {{"-test.shuffle=-7"}, "-test.shuffle -7\nPASS\n", kWarning, 0},
      {{"-test.shuffle=-9223372036854775808"},
       "-test.shuffle -9223372036854775808\nPASS\n",
       kWarning,
       0},
      {{"-test.shuffle=off"}, kPass, kWarning, 0},
      {{"-test.shuffle=on", "-test.list=."}, "", "", 0},
  });
}

TEST(Run, ShuffleOnSeedsWithTheTime) {
  auto now = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  int64_t before = now();
  RunResult r = RunTests({"-test.shuffle=on"});
  int64_t after = now();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex("-test\\.shuffle (\\d+)\nPASS\n"))) << r.out;
  int64_t seed = std::stoll(m[1]);
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, after);
  EXPECT_EQ(r.status, 0);
}

// A caller that stops reading early still gets the run's own status: a write to a stream
// whose reader has gone fails and is dropped like any other write error.
TEST(Run, AStreamWithoutReaderLeavesTheStatusAlone) {
  struct PipeCase {
    std::vector<std::string> args;
    bool out_closed;
    bool err_closed;
    std::string out;  // what still reaches the open stream
    std::string err;
    int status;
  } cases[] = {
      {{}, true, false, "", kWarning, 0},
      {{}, false, true, kPass, "", 0},
      {{}, true, true, "", "", 0},
      {{"-test.nosuchflag"}, false, true, "", "", 2},
      {{"-h"}, false, true, "", "", 0},
      {{"-test.shuffle=1"}, true, false, "", kWarning, 0},
      {{"-test.v=tojson"}, true, false, "", "", 0},
      {{"-test.run=["}, false, true, "", "", 1},
  };
  for (const PipeCase& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "] ";
    SCOPED_TRACE(label + (c.out_closed ? "out closed " : "") + (c.err_closed ? "err closed" : ""));
    RunOptions options;
    options.out_closed = c.out_closed;
    options.err_closed = c.err_closed;
    RunResult r = RunTests(c.args, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Run, InvalidCpuList) {
  auto line = [](const std::string& quoted) {
    return "testing: invalid value " + quoted + " for -test.cpu\n";
  };
  CheckCases({
      {{"-test.cpu=0"}, "", line("\"0\""), 1},
      {{"-test.cpu=-1"}, "", line("\"-1\""), 1},
      {{"-test.cpu=a"}, "", line("\"a\""), 1},
      {{"-test.cpu=1.5"}, "", line("\"1.5\""), 1},
      {{"-test.cpu=2,x,0"}, "", line("\"x\""), 1},
      {{"-test.cpu= 3 , z\t"}, "", line("\"z\""), 1},
      {{"-test.cpu=9223372036854775808"}, "", line("\"9223372036854775808\""), 1},
      {{"-test.cpu=\x01\xff"}, "", line("\"\\x01\\xff\""), 1},
  });
}

// The CPU setting that a run starts from, as the usage listing's default for -test.parallel
// and the trace's test cycle show it, for a value of TEST_MAXPROCS.
struct CpuSetting {
  std::string usage;  // the default in "-h"
  std::string cycle;  // from the trace's slice "test cycle cpu=N"
};

CpuSetting CpuSettingFor(const std::string& value) {
  RunOptions options;
  options.env = {"TEST_MAXPROCS=" + value, "LC_ALL=C.UTF-8"};
  CpuSetting setting;
  RunResult help = RunTests({"-h"}, options);
  std::smatch m;
  static const std::regex kDefault("in parallel \\(default ([^)]*)\\)");
  if (std::regex_search(help.err, m, kDefault)) setting.usage = m[1];
  TempDir dir;
  options.cwd = dir.path();
  RunTests({"-test.trace=trace.json"}, options);
  static const std::regex kCycle("\"test cycle cpu=([^\"]*)\"");
  std::string trace = ReadFile(dir.Join("trace.json"));
  if (std::regex_search(trace, m, kCycle)) setting.cycle = m[1];
  return setting;
}

// TEST_MAXPROCS holds a count in ASCII digits, on every system: digits of other scripts and
// forms, which a code page may map onto ASCII ones, leave the system's own count in force.
TEST(Run, TheCpuSettingComesFromTestMaxprocs) {
  // An empty value sets nothing.
  CpuSetting system = CpuSettingFor("");
  ASSERT_NE(system.usage, "");
  EXPECT_EQ(system.cycle, system.usage);
  const struct {
    std::string value;
    std::string want;  // empty: the system's count
  } cases[] = {
      {"7", "7"},
      {"12", "12"},
      {"007", "7"},
      {"\xEF\xBC\x97", ""},              // fullwidth 7
      {"\xEF\xBC\x91\xEF\xBC\x92", ""},  // fullwidth 12
      {"1\xEF\xBC\x92", ""},             // 1, fullwidth 2
      {"\xE2\x81\xB7", ""},              // superscript 7
      {"\xD9\xA7", ""},                  // Arabic-Indic 7
      {"0", ""},
      {"-7", ""},
      {"+7", ""},
      {" 7", ""},
      {"7 ", ""},
      {"7x", ""},
      {"0x7", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("TEST_MAXPROCS=" + c.value);
    std::string want = c.want.empty() ? system.usage : c.want;
    if (c.want.empty() && (system.usage == "7" || system.usage == "12")) continue;
    CpuSetting setting = CpuSettingFor(c.value);
    EXPECT_EQ(setting.usage, want);
    EXPECT_EQ(setting.cycle, want);
  }
}

TEST(CommandLine, HelpRequests) {
  std::vector<Case> cases;
  for (const char* word : {"-h", "--h", "-help", "--help", "-help=yes", "-h=x"}) {
    cases.push_back({{word}, "", "{usage}", 0});
  }
  cases.push_back({{"-h", "-x"}, "", "{usage}", 0});
  cases.push_back({{"-test.v=tojson", "-h"}, "", "{usage}", 0});
  CheckCases(cases);
}

TEST(CommandLine, UsageErrors) {
  auto undefined = [](const std::string& name) {
    return "flag provided but not defined: -" + name + "\n{usage}";
  };
  CheckCases({
      {{"-x"}, "", undefined("x"), 2},
      {{"-x=1"}, "", undefined("x"), 2},
      {{"--x"}, "", undefined("x"), 2},
      {{"-x", "-h"}, "", undefined("x"), 2},
      {{"-test.V"}, "", undefined("test.V"), 2},
      {{"-test.ver"}, "", undefined("test.ver"), 2},
      {{"---test.v"}, "", "bad flag syntax: ---test.v\n{usage}", 2},
      {{"-=1"}, "", "bad flag syntax: -=1\n{usage}", 2},
      {{"--=1"}, "", "bad flag syntax: --=1\n{usage}", 2},
      {{"-test.v=1"},
       "",
       "invalid boolean value \"1\" for -test.v: invalid flag -test.v=1\n{usage}",
       2},
      {{"-test.v="},
       "",
       "invalid boolean value \"\" for -test.v: invalid flag -test.v=\n{usage}",
       2},
      {{"-test.short="}, "", "invalid boolean value \"\" for -test.short: parse error\n{usage}", 2},
      {{"-test.run"}, "", "flag needs an argument: -test.run\n{usage}", 2},
      {{"-test.count=_1"},
       "",
       "invalid value \"_1\" for flag -test.count: parse error\n{usage}",
       2},
      {{"-test.count=1__0"},
       "",
       "invalid value \"1__0\" for flag -test.count: parse error\n{usage}",
       2},
      {{"-test.count=1_"},
       "",
       "invalid value \"1_\" for flag -test.count: parse error\n{usage}",
       2},
      {{"-test.count=-1"},
       "",
       "invalid value \"-1\" for flag -test.count: parse error\n{usage}",
       2},
      {{"-test.count=99999999999999999999"},
       "",
       "invalid value \"99999999999999999999\" for flag -test.count: value out of range\n{usage}",
       2},
      {{"-test.timeout=10"},
       "",
       "invalid value \"10\" for flag -test.timeout: parse error\n{usage}",
       2},
      {{"-test.timeout=1d"},
       "",
       "invalid value \"1d\" for flag -test.timeout: parse error\n{usage}",
       2},
      {{"-test.benchtime=0x"},
       "",
       "invalid value \"0x\" for flag -test.benchtime: invalid count\n{usage}",
       2},
      {{"-test.benchtime=1.5x"},
       "",
       "invalid value \"1.5x\" for flag -test.benchtime: invalid count\n{usage}",
       2},
      {{"-test.benchtime=0s"},
       "",
       "invalid value \"0s\" for flag -test.benchtime: invalid duration\n{usage}",
       2},
      {{"-test.benchtime=5X"},
       "",
       "invalid value \"5X\" for flag -test.benchtime: invalid duration\n{usage}",
       2},
      {{"-test.fuzztime=0s"},
       "",
       "invalid value \"0s\" for flag -test.fuzztime: invalid duration\n{usage}",
       2},
      // Only the first failing word counts; words after it are not examined.
      {{"-test.count=x", "-y"},
       "",
       "invalid value \"x\" for flag -test.count: parse error\n{usage}",
       2},
      // Values are shown in quoted form, whatever bytes they hold.
      {{"-test.count=\xff\n\"\\"},
       "",
       "invalid value \"\\xff\\n\\\"\\\\\" for flag -test.count: parse error\n{usage}",
       2},
  });
}

TEST(CommandLine, AcceptedWords) {
  CheckCases({
      {{"--test.v"}, kPass, kWarning, 0},
      {{"-test.short=T", "-test.short=0"}, kPass, kWarning, 0},
      // "false" ends the flags: the converter word after it is never applied.
      {{"-test.short", "false", "-test.v=tojson"}, kPass, kWarning, 0},
      {{"-test.short", "false", "-bad"}, kPass, kWarning, 0},
      // A value-taking flag swallows the next word whatever it looks like.
      {{"-test.run", "-test.v=tojson"}, kPass, kWarning, 0},
      {{"-test.shuffle", "--"},
       "",
       "testing: -shuffle should be \"off\", \"on\", or a valid integer: std::from_chars: "
       "parsing \"--\": invalid syntax\n",
       2},
      {{"-test.run="}, kPass, kWarning, 0},
      {{"-"}, kPass, kWarning, 0},
      {{"--", "-test.v=tojson"}, kPass, kWarning, 0},
      {{"word", "-x"}, kPass, kWarning, 0},
      {{"-", "-x"}, kPass, kWarning, 0},
      {{"-test.count=0x10", "-test.count=0b101", "-test.count=010", "-test.count=1_000"},
       kPass,
       kWarning,
       0},
      {{"-test.timeout=1h30m", "-test.timeout=.5s", "-test.timeout=1.s", "-test.timeout=-5s",
        "-test.timeout=0"},
       kPass,
       kWarning,
       0},
      {{"-test.benchtime=100x", "-test.fuzzminimizetime=0", "-test.fuzzminimizetime=0x",
        "-test.fuzzminimizetime=5s", "-test.fuzzminimizetime=0s"},
       kPass,
       kWarning,
       0},
  });
}

TEST(CommandLine, HostileInput) {
  // Within the 32,767 characters of a Windows command line there; far beyond on POSIX.
  const size_t big = TargetIsWindows() ? 30000 : 100000;
  std::string long_word = "-test.run=" + std::string(big, 'a');
  // Every byte on POSIX; every ASCII character and some others on Windows, where a command
  // line holds characters, not bytes.
  std::string chars = "-test.cpu=";
  for (int b = 1; b < (TargetIsWindows() ? 128 : 256); ++b) {
    chars += static_cast<char>(b == ',' ? 'x' : b);
  }
  if (TargetIsWindows()) chars += "\xC3\xBF\xE2\x80\xAE\xF0\x9F\x98\x80";
  std::vector<std::string> many(TargetIsWindows() ? 3500 : 5000, "-test.v");
  RunResult r = RunTests({long_word});
  EXPECT_EQ(r.status, 0);
  r = RunTests({chars});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("testing: invalid value \"\\x01\\x02", 0), 0u) << r.err;
  r = RunTests(many);
  EXPECT_EQ(r.out, kPass);
  EXPECT_EQ(r.status, 0);
  std::string odd = TargetIsWindows() ? "\xC3\xBF" : "\xff";
  std::string flag = "-";
  for (size_t i = 0; i < big / 3; ++i) flag += odd;
  r = RunTests({flag});
  EXPECT_EQ(r.status, 2);
}

// Non-ASCII characters, quotes, backslashes and spaces reach the flags exactly as given:
// on Windows through the quoting of the command line and its splitting by the executable.
TEST(CommandLine, ArgumentsArriveExactly) {
  const struct {
    std::string word;
    std::string quoted;
  } cases[] = {
      {"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
       "\"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\b\\c\)", R"("a\\b\\\\c\\")"},
      {R"(\")", R"("\\\"")"},
      {R"(\\" x)", R"("\\\\\" x")"},
      {"tab\there", R"("tab\there")"},
      {" lead and trail ", R"(" lead and trail ")"},
      {R"("")", R"("\"\"")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    RunOptions options;
    options.env = {"LC_ALL=C.UTF-8"};
    RunResult r = RunTests({"-test.count=" + c.word}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("invalid value " + c.quoted + " for flag -test.count: parse error\n", 0),
              0u)
        << r.err.substr(0, 200);
  }
}

TEST(Timeout, ExpiryDuringTheCyclesEndsWithTheFatalReport) {
  // Tens of thousands of CPU-list entries, each checking a large -test.run, keep the test
  // cycles busy for far longer than the timeout, however fast the machine.
  std::vector<std::string> args = BusyCycleArgs();
  args.push_back("-test.timeout=20ms");
  RunResult r = RunTests(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("panic: test timed out after 20ms\n", 0), 0u) << r.err.substr(0, 500);
  // The report names the threads' functions.
  EXPECT_NE(r.err.find("thread "), std::string::npos);
}

}  // namespace
}  // namespace e2e
