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

// A command-line word as a flag: its text without the one or two leading dashes, or the
// end of the flags, or a word with too many dashes or a name that starts with "=".
//   "-x=1" -> flag "x=1"   "--x" -> flag "x"
//   "x", "-", "--" -> end   "---x", "-=x" -> bad syntax
struct FlagWord {
  enum class Kind { kFlag, kEnd, kBadSyntax };
  Kind kind;
  std::string_view text;
};

FlagWord ReadFlagWord(std::string_view word) {
  if (word.size() < 2 || word[0] != '-') return {FlagWord::Kind::kEnd, {}};
  std::string_view text = word.substr(1);
  if (text[0] == '-') {
    if (text.size() == 1) return {FlagWord::Kind::kEnd, {}};  // "--" ends the flags
    text.remove_prefix(1);
  }
  if (text[0] == '-' || text[0] == '=') return {FlagWord::Kind::kBadSyntax, {}};
  return {FlagWord::Kind::kFlag, text};
}

// Sets the flag that `text` names, taking its value from words[*next] when a flag that is
// not boolean-style has none attached.
ParseOutcome ApplyFlag(FlagSet& flags, std::string_view text, const std::vector<std::string>& words,
                       size_t* next) {
  const NameAndValue split = SplitFlagText(text);
  const std::string name(split.name);
  const Flag* flag = flags.Find(name);
  if (flag == nullptr) {
    if (name == "help" || name == "h") return {ParseOutcome::Kind::kHelp, {}};
    return Fail(std::string(run_text::kUndefinedFlag) + name);
  }

  if (IsBoolStyle(flag->kind)) {
    const std::string_view value = split.attached ? split.value : "true";
    base::Error error = flags.Set(*flag, value);
    if (!error.ok()) {
      return Fail(std::string(run_text::kInvalidBoolean) + base::Quote(value) + " for -" + name +
                  ": " + error.text());
    }
    return {};
  }

  std::string_view value = split.value;
  if (!split.attached) {
    // Whatever the next word looks like, even "--" or another flag, it is the value.
    if (*next == words.size()) return Fail(std::string(run_text::kMissingArgument) + name);
    value = words[(*next)++];
  }
  base::Error error = flags.Set(*flag, value);
  if (!error.ok()) {
    return Fail(std::string(run_text::kInvalidFlagValue) + base::Quote(value) + " for flag -" +
                name + ": " + error.text());
  }
  return {};
}

}  // namespace

ParseOutcome Parse(FlagSet& flags, const std::vector<std::string>& words) {
  if (flags.parsed()) return {};
  flags.MarkParsed();

  size_t next = 0;
  while (next < words.size()) {
    const FlagWord word = ReadFlagWord(words[next]);
    if (word.kind == FlagWord::Kind::kEnd) break;
    if (word.kind == FlagWord::Kind::kBadSyntax) {
      return Fail(std::string(run_text::kBadFlagSyntax) + words[next]);
    }
    ++next;
    ParseOutcome outcome = ApplyFlag(flags, word.text, words, &next);
    if (outcome.kind != ParseOutcome::Kind::kOk) return outcome;
  }
  return {};
}

}  // namespace harness::flags
