// run-report's report file renamed over one that another thread holds open without delete
// sharing, as a virus scanner or the search indexer holds a file just written: the rename
// waits for the holder to let go. Wine refuses such a rename as Windows does.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "files_fixture.h"
#include "platform/text.h"
#include "report/system.h"

namespace {

// Holds `name` open for reading and writing, without delete sharing, on a thread of its
// own: from the moment the constructor returns until `hold_ms` have passed (INFINITE: until
// the holder is destroyed).
class Holder {
 public:
  Holder(const std::wstring& name, DWORD hold_ms)
      : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([=, this] {
      HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      opened_ok_ = file != INVALID_HANDLE_VALUE;
      SetEvent(opened);
      WaitForSingleObject(release_, hold_ms);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    });
    WaitForSingleObject(opened, INFINITE);
    CloseHandle(opened);
  }
  ~Holder() {
    SetEvent(release_);
    thread_.join();
    CloseHandle(release_);
  }
  bool opened() const { return opened_ok_; }

 private:
  HANDLE release_;
  std::thread thread_;
  bool opened_ok_ = false;
};

bool Write(const std::wstring& name, const std::string& content) {
  HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  return CloseHandle(file) && ok && written == content.size();
}

// Files in the directory other than report.xml: a temporary file left behind.
int OtherFiles(const FilesDirectory& dir) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((dir.path() + L"\\*").c_str(), &entry);
  int others = 0;
  do {
    std::wstring name = entry.cFileName;
    if (name != L"." && name != L".." && name != L"report.xml") ++others;
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return others;
}

// The report is committed at points spread over the holder's 200 ms, from its first moment
// to its last.
TEST(HeldReportTest, LandsOnceTheHolderLetsGo) {
  FilesDirectory dir;
  for (DWORD start : {0, 40, 80, 120, 160, 195}) {
    SCOPED_TRACE("committed " + std::to_string(start) + " ms into the hold");
    ASSERT_TRUE(Write(dir.path() + L"\\report.xml", "old"));
    auto pending = report::sys::CreatePendingFile("report.xml");
    ASSERT_TRUE(pending.error.ok()) << pending.error.text();
    {
      Holder holder(dir.path() + L"\\report.xml", 200);
      ASSERT_TRUE(holder.opened());
      Sleep(start);
      base::Error committed = pending.value->Commit("new");
      EXPECT_TRUE(committed.ok()) << committed.text();
    }
    EXPECT_EQ(dir.Read(L"report.xml"), "new");
    EXPECT_EQ(OtherFiles(dir), 0);
  }
}

// A holder that outlasts the retries: the rename fails with the system's reason, the old
// report stays whole and the temporary file goes.
TEST(HeldReportTest, FailsWhenTheHolderOutlastsTheRetries) {
  FilesDirectory dir;
  ASSERT_TRUE(Write(dir.path() + L"\\report.xml", "old"));
  Holder holder(dir.path() + L"\\report.xml", INFINITE);
  ASSERT_TRUE(holder.opened());
  base::Error committed;
  {
    auto pending = report::sys::CreatePendingFile("report.xml");
    ASSERT_TRUE(pending.error.ok()) << pending.error.text();
    committed = pending.value->Commit("new");
  }
  EXPECT_FALSE(committed.ok());
  EXPECT_TRUE(committed.text() == platform::SystemMessage(ERROR_ACCESS_DENIED) ||
              committed.text() == platform::SystemMessage(ERROR_SHARING_VIOLATION))
      << committed.text();
  EXPECT_EQ(dir.Read(L"report.xml"), "old");
  EXPECT_EQ(OtherFiles(dir), 0);
}

}  // namespace
