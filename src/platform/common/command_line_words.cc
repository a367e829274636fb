/*
 * Splits a UTF-16 command line into words, joins words into such a line and converts UTF-16 to
 * UTF-8. AppendQuoted writes the quoting that the word loop of SplitCommandLine undoes: a
 * backslash is special only in a run that ends at a quote. The first word is read by simpler
 * rules.
 */
#include "platform/common/command_line_words.h"

#include "base/utf8.h"
#include "platform/text.h"

namespace platform {
namespace internal {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// One word, as SplitCommandLine reads it back. A line feed or vertical tab splits nothing
// there; a word holding one is quoted all the same.
void AppendQuoted(std::u16string& line, std::u16string_view word) {
  // An empty word needs quotes, or it would vanish between the blanks. Backslashes alone need
  // none.
  if (!word.empty() && word.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) {
    line += word;
    return;
  }
  line += u'"';
  size_t backslashes = 0;
  for (char16_t c : word) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // One backslash before a quote becomes three: reading back, 3 / 2 gives one backslash and
      // the odd one makes the quote literal.
      line.append(2 * backslashes + 1, u'\\');
    } else {
      line.append(backslashes, u'\\');
    }
    backslashes = 0;
    line += c;
  }
  // The closing quote follows, so a trailing run is doubled to keep that quote from being read as
  // literal.
  line.append(2 * backslashes, u'\\');
  line += u'"';
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> words;
  if (line.empty()) return words;
  size_t i = 0;

  std::u16string program;
  bool quoted = false;
  // Backslashes are plain characters here and quotes only toggle. A line that starts with a blank
  // yields an empty first word.
  for (; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else {
      program += line[i];
    }
  }
  words.push_back(std::move(program));

  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::u16string word;
    quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == u'\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == u'"') {
        word.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          word += u'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          // A doubled quote inside quotes is one literal quote and the quoting goes on: "a""b"
          // reads as a"b.
          word += u'"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        word.append(backslashes, u'\\');
        if (i < line.size() && (quoted || !IsBlank(line[i]))) word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::u16string JoinCommandLine(const std::vector<std::u16string>& words) {
  std::u16string line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line += u' ';
    AppendQuoted(line, words[i]);
  }
  return line;
}

}  // namespace internal

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner
      // becomes U+FFFD below.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    base::AppendUtf8(out, c);
  }
  return out;
}

}  // namespace platform
