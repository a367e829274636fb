#pragma once

// run-report's own command line.

#include <string>
#include <string_view>
#include <vector>

namespace report {

// The package path that the events and the JUnit suite name by default: the one package
// whose executable this tree builds. The executable does not print it.
inline constexpr char kDefaultPackage[] = "brindlemoor/tarnwick/tests";

// The -test.v value that turns converter mode on.
inline constexpr char kConverterFlag[] = "-test.v=tojson";

struct Options {
  std::string junit_path;  // empty: no JUnit report
  std::string package = kDefaultPackage;
  bool help = false;
  // The program and its arguments after "--"; empty: read a saved run from standard input.
  std::vector<std::string> command;
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the words are valid
};

// Reads the words after run-report's own name. Options come first; "--" ends them and
// the next words are the program and its arguments.
//   {"--junit", "r.xml", "--", "tests"} -> junit "r.xml", command {"tests"}
//   {"--package=a/b"}                    -> package "a/b", read standard input
//   {"--junit"}                          -> error "option --junit needs a value"
//   {"-x"}                               -> error "unknown option: -x"
//   {"tests"}                            -> error "unexpected word \"tests\": ..."
//   {"--"}                               -> error "no program after --"
ParsedOptions ParseOptions(const std::vector<std::string>& words);

// The words the program is started with: kConverterFlag goes in front of the arguments
// unless a word already sets -test.v (in any of the forms -test.v, --test.v, -test.v=X).
//   {"tests", "-test.run=x"} -> {"tests", "-test.v=tojson", "-test.run=x"}
//   {"tests", "--test.v=true"} -> unchanged
std::vector<std::string> ProgramWords(const std::vector<std::string>& command);

// The usage text, for --help and after an error.
std::string UsageText();

}  // namespace report
