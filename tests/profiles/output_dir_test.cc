#include "harness/profiles/output_dir.h"

#include <gtest/gtest.h>

namespace harness::profiles {
namespace {

struct OutputPathCase {
  const char* outputdir;
  const char* name;
  char separator;
  const char* want;
};

TEST(OutputPathTest, JoinsOrKeepsTheName) {
  const OutputPathCase cases[] = {
      // No directory or no name: the name as it stands.
      {"", "cpu.prof", '/', "cpu.prof"},
      {"", "cpu.prof", '\\', "cpu.prof"},
      {"out", "", '/', ""},
      // Relative names are joined with this build's separator, nothing cleaned.
      {"out", "cpu.prof", '/', "out/cpu.prof"},
      {"out", "cpu.prof", '\\', "out\\cpu.prof"},
      {"out/", "cpu.prof", '/', "out//cpu.prof"},
      {"out\\", "cpu.prof", '\\', "out\\\\cpu.prof"},
      {"out", "../cpu.prof", '/', "out/../cpu.prof"},
      {"out", "..\\cpu.prof", '\\', "out\\..\\cpu.prof"},
      {"out", "..\\cpu.prof", '/', "out/..\\cpu.prof"},
      {"a b/./c", "sub/cpu.prof", '/', "a b/./c/sub/cpu.prof"},
      // A digit, or a letter not followed by a colon, is no drive letter.
      {"out", "1:cpu.prof", '/', "out/1:cpu.prof"},
      {"out", "1:cpu.prof", '\\', "out\\1:cpu.prof"},
      {"out", "C", '/', "out/C"},
      {"out", "Cx:cpu.prof", '/', "out/Cx:cpu.prof"},
      {"out", "@:cpu.prof", '/', "out/@:cpu.prof"},
      {"out", "[:cpu.prof", '/', "out/[:cpu.prof"},
      {"out", "\xC3\xA9:cpu.prof", '/', "out/\xC3\xA9:cpu.prof"},
      // Drive letters, absolute names and a leading backslash: unchanged for either
      // separator.
      {"out", "C:cpu.prof", '/', "C:cpu.prof"},
      {"out", "C:cpu.prof", '\\', "C:cpu.prof"},
      {"out", "c:\\p\\cpu.prof", '/', "c:\\p\\cpu.prof"},
      {"out", "c:\\p\\cpu.prof", '\\', "c:\\p\\cpu.prof"},
      {"out", "z:", '/', "z:"},
      {"out", "\\cpu.prof", '/', "\\cpu.prof"},
      {"out", "\\cpu.prof", '\\', "\\cpu.prof"},
      {"out", "/tmp/cpu.prof", '/', "/tmp/cpu.prof"},
      {"out", "/tmp/cpu.prof", '\\', "/tmp/cpu.prof"},
      {"out", "/", '/', "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("outputdir=") + c.outputdir + " name=" + c.name +
                 " separator=" + c.separator);
    EXPECT_EQ(OutputPath(c.outputdir, c.name, c.separator), c.want);
  }
}

}  // namespace
}  // namespace harness::profiles
