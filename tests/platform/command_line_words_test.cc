#include "platform/common/command_line_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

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

std::string Dump(const std::vector<std::u16string>& words) {
  std::vector<std::string> utf8;
  for (const auto& w : words) utf8.push_back(Utf8(w));
  return testing::PrintToString(utf8);
}

TEST(JoinCommandLineTest, QuotesOnlyWhatNeedsIt) {
  const struct {
    std::vector<std::u16string> words;
    std::u16string line;
  } cases[] = {
      {{}, u""},
      {{u"a.exe", u"x y", u"", u"a\"b", u"c:\\d\\"}, uR"(a.exe "x y" "" "a\"b" c:\d\)"},
      {{u"t", u"d\\ e\\"}, uR"(t "d\ e\\")"},
      {{u"t", u"a\tb", u"a\nb", u"a\vb"}, u"t \"a\tb\" \"a\nb\" \"a\vb\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Dump(c.words));
    EXPECT_EQ(Utf8(JoinCommandLine(c.words)), Utf8(c.line));
  }
}

// Splitting the joined line gives the words back: quotes, blanks and backslashes in every
// place where the splitter's rules turn on them. The program name is read by rules of its
// own, so it comes back only when it is one (no quote, no trailing backslash).
TEST(JoinCommandLineTest, SplitGivesTheWordsBack) {
  const std::vector<std::vector<std::u16string>> cases = {
      {},
      {u"a.exe"},
      {u""},
      {u"", u""},
      {uR"(C:\Program Files\t.exe)", u"-test.run=x y"},
      {uR"(\\server\share\t.exe)", uR"(\\server\share\)"},
      {u"t", u"", u" ", u"\t", u"\n", u"\v", u"  a  "},
      {u"t", uR"(")", uR"("")", uR"(a"b)", uR"("a b")", uR"(a""b)"},
      {u"t", uR"(\)", uR"(\\)", uR"(a\)", uR"(a\\)", uR"(a b\)", uR"(a b\\)"},
      {u"t", uR"(\")", uR"(\\")", uR"(a\"b c)", uR"(\\\"\)", uR"(\"\"\")"},
      {u"t", uR"(C:\dir\)", uR"(C:\my dir\)", uR"(C:\my dir\\)"},
      {u"t", u"-test.run=^(a|b)$", u"-test.v=tojson", u"-test.list=a|\"b\""},
      {u"t", u"\u00e9\u4e2d", u"\U0001F600 x", std::u16string{0xD83D}},
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(Dump(words));
    std::u16string line = JoinCommandLine(words);
    SCOPED_TRACE(Utf8(line));
    std::vector<std::u16string> split = SplitCommandLine(line);
    EXPECT_TRUE(split == words) << Dump(split);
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
