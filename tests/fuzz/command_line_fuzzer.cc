// Any bytes as a command line (words split at NUL bytes): parsing must end in a pass, a
// help request or one of the parser's messages, and the usage listing must still be written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_text.h"
#include "harness/flags/flag_set.h"
#include "harness/flags/parser.h"
#include "harness/flags/usage.h"
#include "input_words.h"
#include "platform/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = InputWords<std::string>(data, size);
  harness::flags::FlagSet flags(8);
  harness::flags::ParseOutcome outcome = harness::flags::Parse(flags, words);
  using Kind = harness::flags::ParseOutcome::Kind;
  if (outcome.kind == Kind::kError) {
    // Names and words are shown unchanged (values are quoted), so a message may hold any
    // byte of the input; its opening is one of the parser's own, values in their quoted form.
    namespace run_text = base::run_text;
    const std::string_view message = outcome.message;
    bool known = false;
    for (std::string_view opening :
         {run_text::kBadFlagSyntax, run_text::kUndefinedFlag, run_text::kMissingArgument}) {
      known |= message.starts_with(opening);
    }
    for (std::string_view opening : {run_text::kInvalidBoolean, run_text::kInvalidFlagValue}) {
      known |= message.starts_with(opening) && message.substr(opening.size()).starts_with('"');
    }
    if (!known) std::abort();
  } else if (!outcome.message.empty()) {
    std::abort();
  }
  base::StringStream err;
  harness::flags::WriteUsage(err, "tests", flags);
  if (err.text().rfind("Usage of tests:\n", 0) != 0) std::abort();
  return 0;
}
