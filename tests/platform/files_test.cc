/*
 * Checks creating, writing, closing and statting files, and the hook that is told of such
 * accesses, against the real file system. Each test gets a temporary directory that goes away with
 * the fixture, so names built from it cannot collide between tests. Failures are compared as whole
 * messages: the operation, the name as given, then the system's reason. The hook is process-wide
 * state set through a raw pointer, so a test that connects one has to disconnect it before the
 * hook object dies.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array rather than a
    // pointer to a literal.
    char dir_template[] = "/tmp/files_test_XXXXXX";
    path_ = mkdtemp(dir_template);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string In(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A missing file and an empty one both come back as an empty string, so this alone cannot show
// that a file exists.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Records each access and whether the file existed when it was reported.
class ProbeHook : public FileAccessHook {
 public:
  void OnFileAccess(std::string_view verb, std::string_view name) override {
    struct stat st;
    // A string_view need not end in a NUL, so the name is copied into a string before it goes to
    // stat.
    bool existed = ::stat(std::string(name).c_str(), &st) == 0;
    seen.push_back(std::string(verb) + " " + std::string(name) + (existed ? " (exists)" : ""));
  }
  std::vector<std::string> seen;
};

class FilesTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns from the test body before its own disconnecting call; this makes sure
  // the next test does not report to a hook that is gone.
  ~FilesTest() override { SetFileAccessHook(nullptr); }
  TempDir dir_;
};

TEST_F(FilesTest, CreateWritesATruncatedReadWriteFile) {
  std::string name = dir_.In("out.prof");
  { std::ofstream(name) << "old content that is longer"; }
  // The umask belongs to the whole process, so it is put back right after the call, before an
  // ASSERT can leave the test.
  mode_t old_mask = umask(022);
  CreateResult created = CreateFile(name);
  umask(old_mask);
  ASSERT_TRUE(created.error.ok()) << created.error.text();
  ASSERT_TRUE(created.value->Write("new").ok());
  ASSERT_TRUE(created.value->Write(std::string(100000, 'x')).ok());
  ASSERT_TRUE(created.value->Close().ok());
  EXPECT_EQ(Contents(name), "new" + std::string(100000, 'x'));
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  // Existing files keep their mode; a fresh one gets 0666 less the umask.
  std::string fresh = dir_.In("fresh");
  // With a mask of 0 the mode passed to open reaches the file unchanged: 0666 & ~0 is 0666.
  old_mask = umask(0);
  CreateResult fresh_file = CreateFile(fresh);
  umask(old_mask);
  ASSERT_TRUE(fresh_file.error.ok());
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

struct OpenFailure {
  const char* name;  // "DIR" stands for the test's directory
  const char* want;
};

TEST_F(FilesTest, CreateFailuresNameTheFileAndTheReason) {
  ASSERT_EQ(mkdir(dir_.In("sub").c_str(), 0777), 0);
  const OpenFailure cases[] = {
      {"DIR/missing/cpu.prof", "open DIR/missing/cpu.prof: No such file or directory"},
      {"DIR/sub", "open DIR/sub: Is a directory"},
      {"DIR/sub/", "open DIR/sub/: Is a directory"},
      {"", "open : No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name, want = c.want;
    for (std::string* text : {&name, &want}) {
      // Both the name and the expected text hold the placeholder once, and only the first
      // occurrence is replaced. The row with the empty name has none and passes through as it is.
      if (size_t at = text->find("DIR"); at != std::string::npos) text->replace(at, 3, dir_.path());
    }
    CreateResult created = CreateFile(name);
    EXPECT_EQ(created.value, nullptr);
    EXPECT_EQ(created.error.text(), want);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.In("missing"))) << "no directory is created";

  // The explicit length keeps the NUL inside the name. Handed to the system as a C string it would
  // end at "a", and the wrong file would be created; the check below looks for that file.
  CreateResult with_nul = CreateFile(dir_.In(std::string("a\0b", 3)));
  EXPECT_EQ(with_nul.error.text(),
            "open " + dir_.In(std::string("a\0b", 3)) + ": Invalid argument");
  EXPECT_FALSE(std::filesystem::exists(dir_.In("a")));
}

TEST_F(FilesTest, WriteAndCloseErrorsNameTheFile) {
  // On Linux /dev/full opens normally and fails writes with ENOSPC. The error is expected from
  // Write itself, not put off until Close, which still succeeds.
  CreateResult full = CreateFile("/dev/full");
  ASSERT_TRUE(full.error.ok()) << full.error.text();
  EXPECT_EQ(full.value->Write("x").text(), "write /dev/full: No space left on device");
  EXPECT_TRUE(full.value->Close().ok());

  std::string name = dir_.In("twice");
  CreateResult created = CreateFile(name);
  ASSERT_TRUE(created.error.ok());
  ASSERT_TRUE(created.value->Close().ok());
  // The object outlives its descriptor: a second Close and a late Write both return an error that
  // still carries the name.
  EXPECT_EQ(created.value->Close().text(), "close " + name + ": Bad file descriptor");
  EXPECT_EQ(created.value->Write("late").text(), "write " + name + ": Bad file descriptor");
}

TEST_F(FilesTest, StatReportsTheFile) {
  std::string name = dir_.In("five");
  { std::ofstream(name) << "12345"; }
  FileStatus status = StatFile(name);
  EXPECT_TRUE(status.exists);
  EXPECT_EQ(status.size, 5u);
  // The bound is 1.5e18, a moment in 2017 counted in nanoseconds. A present-day time in
  // microseconds would be near 1.7e15 and fail, so this checks the unit as well.
  EXPECT_GT(status.mtime_nanos, int64_t{1'500'000'000} * 1'000'000'000);
  EXPECT_FALSE(StatFile(dir_.In("none")).exists);
}

TEST_F(FilesTest, HookHearsOfEveryAccessBeforeItHappens) {
  ProbeHook hook;
  SetFileAccessHook(&hook);
  std::string made = dir_.In("made");
  CreateResult created = CreateFile(made);
  ASSERT_TRUE(created.error.ok());
  (void)StatFile(made);
  (void)CreateFile(dir_.In("missing/x"));
  (void)StatFile("relative/name");
  SetFileAccessHook(nullptr);
  (void)StatFile(made);  // disconnected: not heard
  // The order and the suffixes carry the proof. "open" of the new file lacks "(exists)" because
  // the report precedes the creation, while the later "stat" has it. A failing open is reported
  // too, and a relative name arrives as the caller wrote it.
  EXPECT_EQ(hook.seen, (std::vector<std::string>{
                           "open " + made,
                           "stat " + made + " (exists)",
                           "open " + dir_.In("missing/x"),
                           "stat relative/name",
                       }));
}

// Connecting and disconnecting while other threads open files is safe; every access is
// heard by the hook that was connected when it was reported, or by none.
TEST_F(FilesTest, HookCanBeSwappedWhileOtherThreadsUseTheFiles) {
  class CountingHook : public FileAccessHook {
   public:
    void OnFileAccess(std::string_view, std::string_view) override { ++count; }
    // Several threads may be inside the hook at once, so the counter is atomic.
    std::atomic<int> count{0};
  };
  CountingHook a, b;
  constexpr int kThreads = 3, kCalls = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) (void)StatFile(dir_.path());
    });
  }
  // The pointer cycles through none, a and b while the threads run; the last step, i = 999, leaves
  // none connected.
  for (int i = 0; i < 1000; ++i) SetFileAccessHook(i % 3 == 0 ? nullptr : i % 3 == 1 ? &a : &b);
  // The hooks are locals, so the threads have to finish before a and b are destroyed.
  for (auto& thread : threads) thread.join();
  SetFileAccessHook(nullptr);
  // There are 3 * 300 = 900 accesses. Those made while no hook was connected go uncounted, so only
  // the upper bound is certain; a higher sum would mean an access was heard twice.
  EXPECT_LE(a.count + b.count, kThreads * kCalls);
}

}  // namespace
}  // namespace platform
