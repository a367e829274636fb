#include "platform/common/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace platform::internal {
namespace {

std::u16string U16(std::string_view text) { return Utf8ToUtf16(text); }

struct Case {
  std::string name;
  std::string current;  // the process's current directory
  std::string drive;    // the current directory of the name's other drive, if any
  std::string full;
};

TEST(FullFileNameTest, ResolvesAsTheSystemsOwnNormalising) {
  const Case cases[] = {
      // Relative names, with either separator, runs of them, "." and "..".
      {"a.txt", R"(C:\w)", "", R"(C:\w\a.txt)"},
      {R"(a/b\\c//d.txt)", R"(C:\w)", "", R"(C:\w\a\b\c\d.txt)"},
      {R"(./a/./b/../c.txt)", R"(C:\w)", "", R"(C:\w\a\c.txt)"},
      {R"(..\..\..\..\x)", R"(C:\w\v)", "", R"(C:\x)"},
      {"a/b/..", R"(C:\w)", "", R"(C:\w\a)"},
      {"a/b/", R"(C:\w)", "", R"(C:\w\a\b\)"},
      {"", R"(C:\w)", "", R"(C:\w)"},
      // Absolute names on a drive, and ".." that would climb over its root.
      {R"(D:\a\..\..\b)", R"(C:\w)", "", R"(D:\b)"},
      {"d:/a/b", R"(C:\w)", "", R"(d:\a\b)"},
      {R"(C:\)", R"(C:\w)", "", R"(C:\)"},
      // The root of the current directory's drive or share.
      {R"(\x\y)", R"(C:\w\v)", "", R"(C:\x\y)"},
      {R"(/x/../y)", R"(\\srv\share\w)", "", R"(\\srv\share\y)"},
      // A drive without a root: the current directory when it is on that drive (in either
      // case), else the directory the system keeps for that drive, else its root.
      {"C:x", R"(C:\w)", "", R"(C:\w\x)"},
      {"c:x", R"(C:\w)", "", R"(C:\w\x)"},
      {"D:x", R"(C:\w)", R"(D:\kept)", R"(D:\kept\x)"},
      {"D:x", R"(C:\w)", "", R"(D:\x)"},
      {"D:", R"(C:\w)", R"(D:\kept)", R"(D:\kept)"},
      // A share's root is its server and share name; ".." stops there.
      {R"(\\srv\share\a\..\..\..\b)", R"(C:\w)", "", R"(\\srv\share\b)"},
      {"//srv/share/a/b", R"(C:\w)", "", R"(\\srv\share\a\b)"},
      {"x", R"(\\srv\share)", "", R"(\\srv\share\x)"},
      // Periods and spaces: all trailing ones off the last segment, one period off another.
      {"a.txt. . ", R"(C:\w)", "", R"(C:\w\a.txt)"},
      {R"(dir.\a)", R"(C:\w)", "", R"(C:\w\dir\a)"},
      {R"(dir..\a)", R"(C:\w)", "", R"(C:\w\dir.\a)"},
      {R"(dir \a)", R"(C:\w)", "", R"(C:\w\dir \a)"},
      {R"(...\a)", R"(C:\w)", "", R"(C:\w\...\a)"},
      {"a/b. ./", R"(C:\w)", "", R"(C:\w\a\b. \)"},
      {"a/ . ", R"(C:\w)", "", R"(C:\w\a)"},
      // A current directory that the system reports in the \\?\ form.
      {"x", R"(\\?\C:\w)", "", R"(C:\w\x)"},
      {"x", R"(\\?\UNC\srv\share\w)", "", R"(\\srv\share\w\x)"},
      // What the system takes as it is: \\?\ names and devices.
      {R"(\\?\C:\a\..\b.)", R"(C:\w)", "", R"(\\?\C:\a\..\b.)"},
      {R"(\\.\pipe\x)", R"(C:\w)", "", R"(\\.\pipe\x)"},
      {R"(\??\C:\x)", R"(C:\w)", "", R"(\??\C:\x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.current);
    EXPECT_EQ(Utf16ToUtf8(FullFileName(U16(c.name), {U16(c.current), U16(c.drive)})), c.full);
  }
}

// A directory of `length` characters in all under C:\.
std::string DirectoryOfLength(size_t length) {
  std::string directory = R"(C:\)";
  while (directory.size() < length) {
    directory += std::string(std::min<size_t>(60, length - directory.size()), 'd');
    if (directory.size() < length - 1) directory += '\\';
  }
  return directory;
}

TEST(FileNameToOpenTest, LongNamesTakeTheVerbatimForm) {
  const std::string w = R"(C:\w)";
  const std::string long_dir = DirectoryOfLength(kLongNameLength - 2);  // 246 characters
  const std::string segment(250, 's');
  const Case cases[] = {
      // Short names and short full names go to the system as they are, which resolves them.
      {"out/p.prof", w, "", "out/p.prof"},
      {"a/../p.prof.", w, "", "a/../p.prof."},
      {"D:x", w, "", "D:x"},
      // A full name one short of the limit, and one at it.
      {"x", DirectoryOfLength(kLongNameLength - 3), "", "x"},
      {"xy", long_dir.substr(0, kLongNameLength - 4), "", "xy"},
      {"x", long_dir, "", R"(\\?\)" + long_dir + R"(\x)"},
      // A long name, relative, absolute, rooted, drive-relative or on a share: resolved and
      // normalised, since the system does neither in the \\?\ form.
      {"a/" + segment + "/../" + segment + "/p.prof. ", w, "",
       R"(\\?\C:\w\a\)" + segment + R"(\p.prof)"},
      {"d:/" + segment + "/./p", w, "", R"(\\?\d:\)" + segment + R"(\p)"},
      {"/" + segment, R"(C:\w)", "", R"(\\?\C:\)" + segment},
      {"D:" + segment, w, R"(D:\kept)", R"(\\?\D:\kept\)" + segment},
      {R"(\\srv\share\)" + segment, w, "", R"(\\?\UNC\srv\share\)" + segment},
      {segment, R"(\\srv\share\w)", "", R"(\\?\UNC\srv\share\w\)" + segment},
      // A long name whose full name is short: the system's limit is on the name it is given.
      {std::string(240, '.') + "/../" + std::string(10, 'x'), w, "", R"(\\?\C:\w\xxxxxxxxxx)"},
      // What the system takes as it is, long or not.
      {R"(\\?\C:\)" + segment + R"(\..\p)", w, "", R"(\\?\C:\)" + segment + R"(\..\p)"},
      {R"(\\.\pipe\)" + segment, w, "", R"(\\.\pipe\)" + segment},
      {"", w, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.current);
    EXPECT_EQ(Utf16ToUtf8(FileNameToOpen(U16(c.name), {U16(c.current), U16(c.drive)})), c.full);
  }
}

}  // namespace
}  // namespace platform::internal
