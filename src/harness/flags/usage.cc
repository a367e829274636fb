/*
 * Builds the flag listing from the bottom up: WriteUsage sends a heading and then one UsageEntry
 * per flag, and each entry takes its argument word and cleaned text from ShowUsage.
 */
#include "harness/flags/usage.h"

#include "base/quote.h"
#include "base/run_text.h"

namespace harness::flags {

ShownUsage ShowUsage(std::string_view usage, Kind kind) {
  const size_t open = usage.find('`');
  // With no opening back-quote this stays npos, so the one test below covers both a missing pair
  // and a lone back-quote, which is then kept in the text.
  const size_t close = open == std::string_view::npos ? open : usage.find('`', open + 1);
  if (close == std::string_view::npos) return {std::string(KindArgWord(kind)), std::string(usage)};
  std::string text(usage.substr(0, open));
  text += usage.substr(open + 1, close - open - 1);
  text += usage.substr(close + 1);
  return {std::string(usage.substr(open + 1, close - open - 1)), std::move(text)};
}

std::string UsageEntry(const Flag& flag, std::string_view default_text) {
  const ShownUsage shown = ShowUsage(flag.usage, flag.kind);
  std::string entry = "  -";
  entry += flag.name;
  // The word is empty when the kind has none or when the usage holds an empty pair of back-quotes.
  if (!shown.arg_word.empty()) {
    entry += ' ';
    entry += shown.arg_word;
  }
  // A one-letter boolean-style flag keeps its usage on the same line.
  entry += entry.size() <= 4 ? "\t" : "\n    \t";
  for (char c : shown.text) {
    entry += c;
    // Indents continuation lines to the column of the first.
    if (c == '\n') entry += "    \t";
  }
  if (default_text != ZeroText(flag.kind)) {
    entry += " (default ";
    entry += flag.kind == Kind::kString ? base::Quote(default_text) : std::string(default_text);
    entry += ')';
  }
  entry += '\n';
  return entry;
}

void WriteUsage(base::Stream& err, std::string_view program, const FlagSet& flags) {
  std::string heading(base::run_text::kUsageHeading);
  heading += program;
  heading += base::run_text::kUsageHeadingEnd;
  heading += '\n';
  err.Write(heading);
  for (const Flag& flag : flags.flags()) err.Write(UsageEntry(flag, flags.DefaultText(flag)));
}

}  // namespace harness::flags
