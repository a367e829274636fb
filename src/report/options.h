#pragma once

// run-report's own command line.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/run_text.h"

namespace report {

struct Options {
  std::string junit_path;  // empty: no JUnit report
  // What the events and the JUnit suite name the run after: by default the one package
  // whose executable this tree builds.
  std::string package = std::string(base::run_text::kPackagePath);
  bool help = false;
  // The program and its arguments after "--"; empty: read a saved run from standard input.
  std::vector<std::string> command;
};

// Reads the words after run-report's own name. Options come first; "--" ends them and
// the next words are the program and its arguments.
//   {"--junit", "r.xml", "--", "tests"} -> junit "r.xml", command {"tests"}
//   {"--package=a/b"}                    -> package "a/b", read standard input
//   {"--junit"}                          -> error "option --junit needs a value"
//   {"-x"}                               -> error "unknown option: -x"
//   {"tests"}                            -> error "unexpected word \"tests\": ..."
//   {"--"}                               -> error "no program after --"
base::Result<Options> ParseOptions(const std::vector<std::string>& words);

// The words the program is started with: -test.v set to the converter word goes in front
// of the arguments unless a word already sets -test.v (in any of the forms -test.v, --test.v,
// -test.v=X).
//   {"tests", "-test.run=x"} -> {"tests", "-test.v=tojson", "-test.run=x"}
//   {"tests", "--test.v=true"} -> unchanged
std::vector<std::string> ProgramWords(const std::vector<std::string>& command);

// The usage text, for --help and after an error.
std::string UsageText();

}  // namespace report
