#include "platform/common/command_line_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::internal {
namespace {

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8(text); }

std::vector<std::string> Words(std::u16string_view line) {
  std::vector<std::string> words;
  for (const auto& w : SplitCommandLine(line)) words.push_back(Utf8(w));
  return words;
}

struct SplitCase {
  std::u16string line;
  std::vector<std::string> want;
};

TEST(SplitCommandLineTest, FollowsTheCRuntimeRules) {
  const SplitCase cases[] = {
      {u"", {}},
      {u"a.exe", {"a.exe"}},
      {u"a.exe  \t ", {"a.exe"}},
      {u"a.exe x\ty  z", {"a.exe", "x", "y", "z"}},
      // The program name: quotes only group, backslashes are plain, even before a quote.
      {uR"("C:\Program Files\t.exe" -x)", {R"(C:\Program Files\t.exe)", "-x"}},
      {uR"(C:\"a b"\t.exe -x)", {R"(C:\a b\t.exe)", "-x"}},
      {uR"(a\"b c)", {R"(a\b c)"}},
      {uR"("" -x)", {"", "-x"}},
      {u" -x", {"", "-x"}},
      // Quoted runs, also in the middle of a word, and empty words.
      {uR"(t "a b" c"d e"f)", {"t", "a b", "cd ef"}},
      {uR"(t "" "")", {"t", "", ""}},
      {uR"(t "a)", {"t", "a"}},
      {uR"(t "a b)", {"t", "a b"}},
      // Backslashes: doubled before a quote, literal elsewhere.
      {uR"(t a\b a\\b a\\\b)", {"t", R"(a\b)", R"(a\\b)", R"(a\\\b)"}},
      {uR"(t a\"b)", {"t", R"(a"b)"}},
      {uR"(t a\\"b c")", {"t", R"(a\b c)"}},
      {uR"(t a\\\"b)", {"t", R"(a\"b)"}},
      {uR"(t "a\\" b)", {"t", R"(a\)", "b"}},
      {uR"(t "C:\dir\\" x)", {"t", R"(C:\dir\)", "x"}},
      {uR"(t a\)", {"t", R"(a\)"}},
      {uR"(t a\\ b)", {"t", R"(a\\)", "b"}},
      // A doubled quote inside a quoted run is one quote, and the run goes on.
      {uR"(t "a""b c")", {"t", R"(a"b c)"}},
      {uR"(t """")", {"t", R"(")"}},
      {uR"(t """ x")", {"t", R"(" x)"}},
      // Outside a quoted run two quotes open and close an empty one.
      {uR"(t a""b)", {"t", "ab"}},
      // Other characters pass as they are.
      {u"t -test.run=\u00e9\u4e2d \U0001F600",
       {"t", "-test.run=\xC3\xA9\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.line));
    EXPECT_EQ(Words(c.line), c.want);
  }
}

TEST(Utf16ToUtf8Test, ReplacesUnpairedSurrogates) {
  const struct {
    std::u16string text;
    std::string want;
  } cases[] = {
      {u"abc", "abc"},
      {u"\u00e9", "\xC3\xA9"},
      {u"\u20ac", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string{0xD83D}, "\xEF\xBF\xBD"},
      {std::u16string{0xDE00}, "\xEF\xBF\xBD"},
      {std::u16string{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::u16string{u'a', 0xD83D, u'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.text), c.want);
}

}  // namespace
}  // namespace platform::internal
