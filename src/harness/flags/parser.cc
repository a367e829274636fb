#include "harness/flags/parser.h"

#include <string_view>

#include "base/quote.h"
#include "base/run_text.h"

namespace harness::flags {
namespace {

namespace run_text = base::run_text;

ParseOutcome Fail(std::string message) { return {ParseOutcome::Kind::kError, std::move(message)}; }

// A flag word split at its first "=" after the first character of its flag text.
//   "x"   -> name "x", no value     "x=1" -> name "x", value "1"
//   "x="  -> name "x", value ""     "x=a=b" -> name "x", value "a=b"
struct NameAndValue {
  std::string_view name;
  std::string_view value;
  bool attached = false;
};

NameAndValue SplitFlagText(std::string_view text) {
  const size_t eq = text.find('=', 1);
  if (eq == std::string_view::npos) return {text, {}, false};
  return {text.substr(0, eq), text.substr(eq + 1), true};
}

}  // namespace

ParseOutcome Parse(FlagSet& flags, const std::vector<std::string>& words) {
  if (flags.parsed()) return {};
  flags.MarkParsed();

  size_t next = 0;
  ParseOutcome outcome;
  while (next < words.size()) {
    const std::string& word = words[next];
    if (word.size() < 2 || word[0] != '-') break;
    std::string_view text(word);
    text.remove_prefix(1);
    if (text[0] == '-') {
      if (text.size() == 1) break;  // "--" ends the flags
      text.remove_prefix(1);
    }
    if (text[0] == '-' || text[0] == '=') {
      outcome = Fail(std::string(run_text::kBadFlagSyntax) + word);
      break;
    }
    ++next;

    const NameAndValue split = SplitFlagText(text);
    const std::string name(split.name);
    const Flag* flag = flags.Find(name);
    if (flag == nullptr) {
      if (name == "help" || name == "h") {
        outcome.kind = ParseOutcome::Kind::kHelp;
      } else {
        outcome = Fail(std::string(run_text::kUndefinedFlag) + name);
      }
      break;
    }

    if (IsBoolStyle(flag->kind)) {
      const std::string_view value = split.attached ? split.value : "true";
      base::Error error = flags.Set(*flag, value);
      if (!error.ok()) {
        outcome = Fail(std::string(run_text::kInvalidBoolean) + base::Quote(value) + " for -" +
                       name + ": " + error.text());
        break;
      }
      continue;
    }

    std::string_view value = split.value;
    if (!split.attached) {
      // Whatever the next word looks like, even "--" or another flag, it is the value.
      if (next == words.size()) {
        outcome = Fail(std::string(run_text::kMissingArgument) + name);
        break;
      }
      value = words[next++];
    }
    base::Error error = flags.Set(*flag, value);
    if (!error.ok()) {
      outcome = Fail(std::string(run_text::kInvalidValue) + base::Quote(value) + " for flag -" +
                     name + ": " + error.text());
      break;
    }
  }
  return outcome;
}

}  // namespace harness::flags
