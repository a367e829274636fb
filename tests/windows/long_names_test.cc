// Long names through the file opener, the status query and run-report's report file: each
// lands where the system's normalising puts the same name when it is short. Wine lets any
// name through, long or not; what this shows is that the \\?\ form, which turns that
// normalising off, reaches the same file.

#include <gtest/gtest.h>

#include <string>

#include "files_fixture.h"
// windows.h names its CreateFile as a macro; the runtime's is meant here.
#undef CreateFile
#include "platform/files.h"
#include "report/system.h"

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(LongNamesTest, LandWhereTheShortRulePutsThem) {
  const std::wstring a(60, L'a'), b(60, L'b'), c(60, L'c'), d(60, L'd');
  struct Case {
    std::wstring name;  // more than 260 characters in each case
    std::wstring lands;
  } cases[] = {
      {a + L"/" + b + L"\\" + c + L"/../" + d + L"\\" + d + L"/p.prof",
       a + L"\\" + b + L"\\" + d + L"\\" + d + L"\\p.prof"},
      {a + L"//" + b + L"\\\\.\\" + c + L"/./" + d + L"/../../" + c + L"/" + d + L"/p.prof",
       a + L"\\" + b + L"\\" + c + L"\\" + d + L"\\p.prof"},
      // The current drive without a root: the current directory.
      {L"C:" + a + L"/" + b + L"/" + c + L"\\" + d + L"/x/../" + a + L"/p.prof",
       a + L"\\" + b + L"\\" + c + L"\\" + d + L"\\" + a + L"\\p.prof"},
      // Trailing periods and spaces go from the last segment, one period from another.
      {a + L"/" + b + L"/" + c + L"./" + d + L"\\" + a + L"/p.prof. .",
       a + L"\\" + b + L"\\" + c + L"\\" + d + L"\\" + a + L"\\p.prof"},
  };
  FilesDirectory dir;
  for (const Case& c : cases) {
    const std::string name = Narrow(c.name);
    SCOPED_TRACE(name);
    ASSERT_GT(c.name.size(), 260u);
    dir.MakeDirectories(c.lands.substr(0, c.lands.rfind(L'\\')));

    platform::CreateResult created = platform::CreateFile(name);
    ASSERT_TRUE(created.error.ok()) << created.error.text();
    ASSERT_TRUE(created.value->Write("profile").ok());
    ASSERT_TRUE(created.value->Close().ok());
    EXPECT_EQ(dir.Read(c.lands), "profile");
    platform::FileStatus status = platform::StatFile(name);
    EXPECT_TRUE(status.exists);
    EXPECT_EQ(status.size, 7u);

    // run-report's report file, over the one just written.
    auto pending = report::sys::CreatePendingFile(name);
    ASSERT_TRUE(pending.error.ok()) << pending.error.text();
    base::Error committed = pending.value->Commit("report");
    EXPECT_TRUE(committed.ok()) << committed.text();
    EXPECT_EQ(dir.Read(c.lands), "report");
  }
}

}  // namespace
