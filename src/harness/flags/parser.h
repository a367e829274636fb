#pragma once

#include <string>
#include <vector>

#include "harness/flags/flag_set.h"

namespace harness::flags {

// What parsing the command line came to. The caller prints and exits: for kError the
// message line (given here without its line end) followed by the usage listing, status 2;
// for kHelp the usage listing alone, status 0.
struct ParseOutcome {
  enum class Kind { kOk, kHelp, kError };
  Kind kind = Kind::kOk;
  std::string message;  // kError only, e.g. "flag provided but not defined: -x"
};

// Applies the command-line words that follow the program name to `flags`, one flag at a
// time, each as soon as it is read (so the last occurrence wins), and stops at the first
// failure or help request. Flags are written -name, --name, -name=value or --name=value;
// flags that are not boolean-style also as -name value. A lone "-", a word not starting
// with "-", or a "--" ends the flags; the words after that are ignored.
//   {}                               -> kOk, every flag at its default
//   {"-test.count=3", "x", "-y"}     -> kOk, count 3
//   {"-test.run", "-test.v"}         -> kOk, run pattern "-test.v"
//   {"--help"}, {"-h", "-x"}         -> kHelp
//   {"-x=1"}                         -> kError "flag provided but not defined: -x"
//   {"---test.v"}                    -> kError "bad flag syntax: ---test.v"
//   {"-test.v=1"}                    -> kError
//       "invalid boolean value \"1\" for -test.v: invalid flag -test.v=1"
//   {"-test.count=-1"}               -> kError
//       "invalid value \"-1\" for flag -test.count: parse error"
//   {"-test.run"}                    -> kError "flag needs an argument: -test.run"
// Parsing happens once: on a set already marked parsed this does nothing and returns kOk.
ParseOutcome Parse(FlagSet& flags, const std::vector<std::string>& words);

}  // namespace harness::flags
