#include "report/options.h"

namespace report {
namespace {

// For "--name VALUE" and "--name=VALUE": true when `words[i]` is the option `name`, with
// its value taken and `i` moved past it; an error when the value is missing.
bool TakeValue(const std::vector<std::string>& words, size_t& i, std::string_view name,
               std::string& value, std::string& error) {
  std::string_view word = words[i];
  if (word.substr(0, name.size()) != name) return false;
  std::string_view rest = word.substr(name.size());
  if (rest.empty()) {
    if (i + 1 >= words.size()) {
      error = "option " + std::string(name) + " needs a value";
      return true;
    }
    value = words[++i];
    return true;
  }
  if (rest[0] != '=') return false;
  value = std::string(rest.substr(1));
  return true;
}

// The word that turns the program's converter mode on.
std::string ConverterFlag() { return "-test.v=" + std::string(base::run_text::kConverterWord); }

bool SetsVerbosity(std::string_view word) {
  if (word.substr(0, 1) != "-") return false;
  word.remove_prefix(word.substr(0, 2) == "--" ? 2 : 1);
  return word.substr(0, word.find('=')) == "test.v";
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& words) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  std::string& error = parsed.error;
  for (size_t i = 0; i < words.size() && error.empty(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      options.command.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      if (options.command.empty()) error = "no program after --";
      break;
    }
    if (TakeValue(words, i, "--junit", options.junit_path, error)) {
      if (error.empty() && options.junit_path.empty()) error = "option --junit needs a file name";
    } else if (TakeValue(words, i, "--package", options.package, error)) {
    } else if (word == "-h" || word == "--help") {
      options.help = true;
    } else if (word.size() > 1 && word[0] == '-') {
      error = "unknown option: " + word;
    } else {
      error = "unexpected word \"" + word + "\": a program to run goes after --";
    }
  }
  return parsed;
}

std::vector<std::string> ProgramWords(const std::vector<std::string>& command) {
  std::vector<std::string> words = command;
  for (size_t i = 1; i < command.size(); ++i) {
    if (SetsVerbosity(command[i])) return words;
  }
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
