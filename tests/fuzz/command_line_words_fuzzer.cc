// Any bytes as a list of words (split at NUL bytes, one UTF-16 unit a byte; the first word
// the program name): quoting them into a command line for a program that starts with them
// and splitting that line as the program does must give the words back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "input_words.h"
#include "platform/common/command_line_words.h"

namespace {

// A program file's name holds no quote and does not end with a backslash; the splitter
// reads the program name by rules of its own, which give other names back otherwise.
bool IsProgramName(const std::u16string& word) {
  return word.find(u'"') == std::u16string::npos && (word.empty() || word.back() != u'\\');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::u16string> words = InputWords<std::u16string>(data, size);
  if (!IsProgramName(words[0])) words[0] = u"t.exe";
  using platform::internal::JoinCommandLine;
  using platform::internal::SplitCommandLine;
  if (SplitCommandLine(JoinCommandLine(words)) != words) std::abort();
  return 0;
}
