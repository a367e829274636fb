/*
 * Turns run-report's argument words into Options or the first error, and builds the words a test
 * program is started with. ParseOptions walks the words once, sharing its index with TakeValue,
 * which steps over a value given as its own word. ProgramWords and the usage text both take the
 * converter flag from ConverterFlag.
 */
#include "report/options.h"

#include <optional>
#include <utility>

namespace report {
namespace {

// For "--name VALUE" and "--name=VALUE": nothing when `words[i]` is not the option `name`;
// else its value, with `i` moved past it, or the error when the value is missing.
std::optional<base::Result<std::string>> TakeValue(const std::vector<std::string>& words, size_t& i,
                                                   std::string_view name) {
  using Value = base::Result<std::string>;
  std::string_view word = words[i];
  if (word.substr(0, name.size()) != name) return std::nullopt;
  std::string_view rest = word.substr(name.size());
  if (rest.empty()) {
    if (i + 1 >= words.size()) {
      return Value{{}, base::Error::Of("option " + std::string(name) + " needs a value")};
    }
    // The next word is taken whatever it looks like: {"--junit", "--", "tests"} names the file
    // "--", and "tests" is then refused as an unexpected word.
    return Value{words[++i], base::Error::None()};
  }
  // A longer word that only begins with `name` is no match: "--junitx" leaves "x", so `i` stays
  // put and ParseOptions tries its other cases.
  if (rest[0] != '=') return std::nullopt;
  return Value{std::string(rest.substr(1)), base::Error::None()};
}

base::Result<Options> Refused(std::string text) { return {{}, base::Error::Of(std::move(text))}; }

// The word that turns the program's converter mode on.
std::string ConverterFlag() { return "-test.v=" + std::string(base::run_text::kConverterWord); }

bool SetsVerbosity(std::string_view word) {
  if (word.substr(0, 1) != "-") return false;
  // After the dashes, the text before "=" must match whole: "--test.v=true" gives "test.v", while
  // "-test.verbose" stays "test.verbose" and does not count.
  word.remove_prefix(word.substr(0, 2) == "--" ? 2 : 1);
  return word.substr(0, word.find('=')) == "test.v";
}

}  // namespace

base::Result<Options> ParseOptions(const std::vector<std::string>& words) {
  Options options;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      // Words past the first "--" are copied unparsed, so a later "--" or "--junit" reaches the
      // program.
      options.command.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      if (options.command.empty()) return Refused("no program after --");
      break;
    }
    if (auto junit = TakeValue(words, i, "--junit")) {
      if (!junit->ok()) return {{}, std::move(junit->error)};
      // Reached by "--junit=" or an empty next word; an empty path stored here would read as no
      // report wanted.
      if (junit->value.empty()) return Refused("option --junit needs a file name");
      options.junit_path = std::move(junit->value);
    } else if (auto package = TakeValue(words, i, "--package")) {
      if (!package->ok()) return {{}, std::move(package->error)};
      options.package = std::move(package->value);
    } else if (word == "-h" || word == "--help") {
      // Parsing goes on, so {"--help", "-x"} is still an error.
      options.help = true;
    } else if (word.size() > 1 && word[0] == '-') {
      return Refused("unknown option: " + word);
    } else {
      return Refused("unexpected word \"" + word + "\": a program to run goes after --");
    }
  }
  return {std::move(options), base::Error::None()};
}

std::vector<std::string> ProgramWords(const std::vector<std::string>& command) {
  std::vector<std::string> words = command;
  for (size_t i = 1; i < command.size(); ++i) {
    if (SetsVerbosity(command[i])) return words;
  }
  // `command` must not be empty, as begin() + 1 needs the program's word to stand behind;
  // ParseOptions leaves it empty when there is no "--".
  words.insert(words.begin() + 1, ConverterFlag());
  return words;
}

std::string UsageText() {
  std::string text =
      "Usage: run-report [OPTIONS] -- PROGRAM [ARGS...]\n"
      "       run-report [OPTIONS] < SAVED-RUN\n"
      "Runs PROGRAM, a test executable, with ";
  text += ConverterFlag();
  text +=
      " in front of ARGS (unless\n"
      "they set -test.v), or reads a saved run of one in that mode, and writes the run's\n"
      "events to standard output as JSON Lines. Ends with the program's exit status (for\n"
      "a saved run, the status that the run shows, or 1 when it was cut off), or with 2\n"
      "when run-report itself fails.\n"
      "Options:\n"
      "  --junit FILE     also write a JUnit XML report to FILE\n"
      "  --package PATH   the package path that names the run (default ";
  text += base::run_text::kPackagePath;
  text += ")\n  -h, --help       print this text\n";
  return text;
}

}  // namespace report
