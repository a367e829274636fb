/*
 * Checks how a command line is split into options and a program to run, and how that program's
 * words are completed. ParseOptions reads options up to the first -- and keeps the words after it
 * as the command, returning a value or an error text. ProgramWords takes such a command and puts
 * in a -test.v flag where there is none.
 */
#include "report/options.h"

#include <gtest/gtest.h>

#include "base/run_text.h"

namespace report {
namespace {

using Words = std::vector<std::string>;

// An option that takes a value swallows the next word even if it looks like an option, so
// --package --junit gives the package "--junit" and leaves junit_path empty. Given twice, the
// later value wins. Only the first -- separates; a second one stays in the command.
TEST(Options, Valid) {
  struct Case {
    Words words;
    std::string junit;
    std::string package;
    bool help;
    Words command;
  };
  // Expected wherever --package is absent. That differs from --package=, which sets the package to
  // empty.
  const std::string def(base::run_text::kPackagePath);
  const std::vector<Case> cases = {
      {{}, "", def, false, {}},
      {{"--", "tests"}, "", def, false, {"tests"}},
      {{"--junit", "r.xml", "--", "tests", "-test.run=x", "--"},
       "r.xml",
       def,
       false,
       {"tests", "-test.run=x", "--"}},
      {{"--junit=r.xml", "--package=a/b"}, "r.xml", "a/b", false, {}},
      {{"--package", "--junit"}, "", "--junit", false, {}},
      {{"--package="}, "", "", false, {}},
      {{"--junit=a", "--junit=b"}, "b", def, false, {}},
      {{"--help", "--", "x"}, "", def, true, {"x"}},
      {{"-h"}, "", def, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    base::Result<Options> parsed = ParseOptions(c.words);
    EXPECT_TRUE(parsed.ok()) << parsed.error.text();
    EXPECT_EQ(parsed.value.junit_path, c.junit);
    EXPECT_EQ(parsed.value.package, c.package);
    EXPECT_EQ(parsed.value.help, c.help);
    EXPECT_EQ(parsed.value.command, c.command);
  }
}

// A value left out and a value left empty get different messages. An empty file name is refused,
// while an empty package is accepted above.
TEST(Options, Invalid) {
  const std::vector<std::pair<Words, std::string>> cases = {
      {{"--junit"}, "option --junit needs a value"},
      {{"--junit="}, "option --junit needs a file name"},
      {{"--junit", ""}, "option --junit needs a file name"},
      {{"--package"}, "option --package needs a value"},
      {{"-x"}, "unknown option: -x"},
      {{"--junitx=a"}, "unknown option: --junitx=a"},
      {{"-junit", "a"}, "unknown option: -junit"},
      {{"tests"}, "unexpected word \"tests\": a program to run goes after --"},
      {{"-"}, "unexpected word \"-\": a program to run goes after --"},
      {{"--"}, "no program after --"},
      {{"--junit", "r.xml", "--"}, "no program after --"},
  };
  for (const auto& [words, error] : cases) {
    SCOPED_TRACE(testing::PrintToString(words));
    base::Result<Options> parsed = ParseOptions(words);
    EXPECT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error.text(), error);
  }
}

// The flag goes straight after the program, ahead of the caller's own flags. A -test.v already
// there, with one dash or two and with or without a value, is kept as it is.
TEST(Options, ProgramWords) {
  const std::vector<std::pair<Words, Words>> cases = {
      {{"tests"}, {"tests", "-test.v=tojson"}},
      {{"tests", "-test.run=x"}, {"tests", "-test.v=tojson", "-test.run=x"}},
      {{"tests", "-test.v"}, {"tests", "-test.v"}},
      {{"tests", "-test.run=x", "--test.v=true"}, {"tests", "-test.run=x", "--test.v=true"}},
      {{"tests", "-test.v=tojson"}, {"tests", "-test.v=tojson"}},
      // Other flags that merely begin like it are no -test.v word; nor is the program.
      {{"tests", "-test.vv", "test.v"}, {"tests", "-test.v=tojson", "-test.vv", "test.v"}},
      {{"-test.v"}, {"-test.v", "-test.v=tojson"}},
  };
  for (const auto& [command, words] : cases) {
    EXPECT_EQ(ProgramWords(command), words) << testing::PrintToString(command);
  }
}

}  // namespace
}  // namespace report
