/*
 * Tests the test log from its buffer up to real file accesses. Accesses become lines such as "open
 * data.txt", which collect in a 4096-byte buffer and reach a writer when it fills or when the log
 * ends. A recording writer at the end of that path shows when bytes arrive, how they were split
 * and what a failed write leads to. Accesses count only between Begin and End, so the tests call
 * End before they compare the text. The header and the hook belong to the recorder rather than to
 * one log, so a second log on the same recorder has no header.
 */
#include "harness/profiles/test_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "entry/system_host.h"
#include "support/fake_host.h"

namespace harness::profiles {
namespace {

// Keeps every write it is given; fails from write number `fail_from` on (1-based, 0: never).
class RecordingWriter : public base::Writer {
 public:
  explicit RecordingWriter(int fail_from = 0) : fail_from_(fail_from) {}

  base::Error Write(std::string_view bytes) override {
    // Failed calls are counted too, so a test can prove that nothing was tried again after an
    // error. The number in the error text tells a first failure from a later one.
    ++calls_;
    if (fail_from_ != 0 && calls_ >= fail_from_) {
      return base::Error::Of("write log.txt: disk failure " + std::to_string(calls_));
    }
    writes_.emplace_back(bytes);
    return base::Error();
  }

  // Joins the writes so that content can be checked without regard to how the buffer split it.
  std::string Joined() const {
    std::string all;
    for (const auto& w : writes_) all += w;
    return all;
  }
  const std::vector<std::string>& writes() const { return writes_; }
  int calls() const { return calls_; }

 private:
  int fail_from_;
  int calls_ = 0;
  std::vector<std::string> writes_;
};

struct BufferCase {
  const char* label;
  std::vector<size_t> writes;             // sizes of successive writes
  std::vector<size_t> want_before_flush;  // sizes the writer saw before Flush
};

TEST(LogBufferTest, PassesBytesOnInWholeBuffers) {
  // In the mixed case, 100 bytes are waiting, so 3996 of the next 10000 complete the 4096, and the
  // other 6004 exceed a buffer and go out directly. Nine writes of 1000 give two full buffers and
  // leave 808 bytes for Flush.
  const BufferCase cases[] = {
      {"small writes stay buffered", {10, 20}, {}},
      {"exactly full is written at once", {4000, 96}, {4096}},
      {"one byte over", {4096 - 5, 6}, {4096}},
      {"a large write into an empty buffer goes straight through", {10000}, {10000}},
      {"a large write after a few bytes fills the buffer first", {100, 10000}, {4096, 6004}},
      {"many lines", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, {4096, 4096}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingWriter out;
    LogBuffer buffer(out);
    std::string all;
    // Each write is filled with its own letter, so bytes that are lost or out of order show up in
    // the final comparison.
    char next = 'a';
    for (size_t size : c.writes) {
      std::string bytes(size, next++);
      all += bytes;
      ASSERT_TRUE(buffer.Write(bytes).ok());
    }
    std::vector<size_t> seen;
    for (const auto& w : out.writes()) seen.push_back(w.size());
    EXPECT_EQ(seen, c.want_before_flush);
    ASSERT_TRUE(buffer.Flush().ok());
    EXPECT_EQ(out.Joined(), all);
  }
}

TEST(LogBufferTest, KeepsTheFirstErrorAndWritesNothingMore) {
  RecordingWriter out(/*fail_from=*/1);
  LogBuffer buffer(out);
  ASSERT_TRUE(buffer.Write(std::string(100, 'x')).ok());
  // The 100 waiting bytes and these 4096 do not fit together, so this is the first write to reach
  // the writer, and it fails.
  base::Error first = buffer.Write(std::string(4096, 'y'));
  EXPECT_EQ(first.text(), "write log.txt: disk failure 1");
  // One byte would fit into a buffer and 9000 would bypass it, yet both must return the first
  // error without calling the writer again.
  EXPECT_EQ(buffer.Write("z").text(), "write log.txt: disk failure 1");
  EXPECT_EQ(buffer.Write(std::string(9000, 'z')).text(), "write log.txt: disk failure 1");
  EXPECT_EQ(buffer.Flush().text(), "write log.txt: disk failure 1");
  EXPECT_EQ(out.calls(), 1);
}

TEST(LogBufferTest, AnErrorAtFlushIsKept) {
  RecordingWriter out(/*fail_from=*/1);
  LogBuffer buffer(out);
  // Seven bytes stay in the buffer, so this write succeeds and the failure first shows at Flush.
  // The second Flush must repeat it rather than report success.
  ASSERT_TRUE(buffer.Write("open a\n").ok());
  EXPECT_EQ(buffer.Flush().text(), "write log.txt: disk failure 1");
  EXPECT_EQ(buffer.Flush().text(), "write log.txt: disk failure 1");
  EXPECT_EQ(out.calls(), 1);
}

class RecorderTest : public ::testing::Test {
 protected:
  testing_support::FakeHost host_;
  // The recorder is built on host_, so host_ must be declared before it: members are constructed
  // in this order and destroyed in reverse.
  TestLogRecorder recorder_{host_};
  std::vector<platform::FileAccessHook*>& connected_ = host_.connected_hooks;
};

TEST_F(RecorderTest, WritesHeaderAndOneLinePerAccess) {
  RecordingWriter out;
  recorder_.Begin(out);
  recorder_.OnFileAccess("open", "data.txt");
  recorder_.OnFileAccess("stat", "/usr/lib/libc.so.6");
  recorder_.OnFileAccess("open", "dir with space/\xC3\xA9t\xC3\xA9.txt");
  recorder_.OnFileAccess("open", "..\\win\\name");
  EXPECT_EQ(out.calls(), 0) << "lines reach the file only when the buffer fills or at End";
  ASSERT_TRUE(recorder_.End().ok());
  EXPECT_EQ(out.Joined(),
            "# test log\n"
            "open data.txt\n"
            "stat /usr/lib/libc.so.6\n"
            "open dir with space/\xC3\xA9t\xC3\xA9.txt\n"
            "open ..\\win\\name\n");
  // The list must hold this recorder exactly once, which shows that Begin connected it to the
  // host.
  EXPECT_EQ(connected_, std::vector<platform::FileAccessHook*>{&recorder_});
}

TEST_F(RecorderTest, SkipsNamesThatWouldBreakTheLineFormat) {
  // A newline in a name would split one access into two lines, so such names are dropped whole
  // wherever the newline stands, as is an empty name.
  const char* skipped[] = {"", "\n", "a\nb", "trailing\n", "\nleading"};
  RecordingWriter out;
  recorder_.Begin(out);
  for (const char* name : skipped) {
    SCOPED_TRACE(name);
    recorder_.OnFileAccess("open", name);
    recorder_.OnFileAccess("stat", name);
  }
  recorder_.OnFileAccess("open", "a\rb");  // a carriage return alone is kept
  ASSERT_TRUE(recorder_.End().ok());
  EXPECT_EQ(out.Joined(), "# test log\nopen a\rb\n");
}

TEST_F(RecorderTest, RecordsOnlyWhileActive) {
  // An access before Begin is dropped, not kept for the log that starts next.
  recorder_.OnFileAccess("open", "before");
  RecordingWriter first;
  recorder_.Begin(first);
  recorder_.OnFileAccess("open", "during");
  ASSERT_TRUE(recorder_.End().ok());
  recorder_.OnFileAccess("open", "after");
  EXPECT_TRUE(recorder_.End().ok()) << "ending an inactive log does nothing";
  EXPECT_EQ(first.Joined(), "# test log\nopen during\n");

  // The header and the connection happen once per recorder; a later log starts bare.
  RecordingWriter second;
  recorder_.Begin(second);
  recorder_.OnFileAccess("stat", "again");
  ASSERT_TRUE(recorder_.End().ok());
  EXPECT_EQ(second.Joined(), "stat again\n");
  EXPECT_EQ(connected_.size(), 1u);
}

TEST_F(RecorderTest, FillsTheBufferBeforeWriting) {
  RecordingWriter out;
  recorder_.Begin(out);
  std::string want = "# test log\n";
  const std::string name(90, 'n');  // "open " + 90 + "\n" = 96 bytes a line
  // The header is 11 bytes, so 42 lines make 4043 and the 43rd makes 4139. That passes 4096 once:
  // one full buffer is written and 43 bytes wait for End.
  while (want.size() <= 4096) {
    recorder_.OnFileAccess("open", name);
    want += "open " + name + "\n";
  }
  ASSERT_EQ(out.writes().size(), 1u);
  EXPECT_EQ(out.writes()[0].size(), 4096u);
  ASSERT_TRUE(recorder_.End().ok());
  EXPECT_EQ(out.Joined(), want);
}

TEST_F(RecorderTest, ReturnsTheFirstWriteErrorAtEnd) {
  RecordingWriter out(/*fail_from=*/1);
  recorder_.Begin(out);
  // Each line is 206 bytes, so 60 of them overflow the buffer well before End. The failure happens
  // during an access, and End is where it is reported.
  const std::string name(200, 'n');
  for (int i = 0; i < 60; ++i) recorder_.OnFileAccess("open", name);  // fills the buffer twice
  EXPECT_EQ(recorder_.End().text(), "write log.txt: disk failure 1");
  EXPECT_EQ(out.calls(), 1);

  // A fresh log gets a fresh buffer without the old error.
  RecordingWriter next;
  recorder_.Begin(next);
  recorder_.OnFileAccess("open", "x");
  EXPECT_TRUE(recorder_.End().ok());
  EXPECT_EQ(next.Joined(), "open x\n");
}

TEST_F(RecorderTest, LinesFromManyThreadsNeverMix) {
  RecordingWriter out;
  recorder_.Begin(out);
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop goes on changing t while the
    // threads run.
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) {
        recorder_.OnFileAccess("stat", "thread" + std::to_string(t) + "/file" + std::to_string(i));
      }
    });
  }
  // All threads must have finished before End, since an access that arrives afterwards would not
  // be recorded.
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(recorder_.End().ok());

  std::string all = out.Joined();
  ASSERT_EQ(all.rfind("# test log\n", 0), 0u);
  std::vector<int> next(kThreads, 0);
  size_t pos = std::string("# test log\n").size();
  int lines = 0;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    // Every line must end in a newline, so a cut-off last line fails here.
    ASSERT_NE(end, std::string::npos);
    std::string line = all.substr(pos, end - pos);
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "stat thread%d/file%d", &t, &i), 2) << line;
    // The number is checked before it is used as an index into next.
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]++) << "each thread's lines keep their order";
    // sscanf ignores whatever follows the second number, so the whole line is compared again to
    // catch text mixed in from another thread.
    EXPECT_EQ(line, "stat thread" + std::to_string(t) + "/file" + std::to_string(i));
    pos = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

// The recorder connected to the real file functions sees their accesses, failed ones
// included, under the names the callers gave.
TEST(RecorderConnectedTest, SeesThePlatformsFileAccesses) {
  char dir_template[] = "/tmp/test_log_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;

  // The recorder is not called directly here. Begin connects it to the host, and the calls to the
  // platform's file functions below must reach it through the hook.
  TestLogRecorder recorder(entry::SystemHost());
  RecordingWriter out;
  recorder.Begin(out);
  {
    platform::CreateResult created = platform::CreateFile(dir + "/made.txt");
    ASSERT_TRUE(created.error.ok());
    (void)platform::StatFile(dir + "/made.txt");
    (void)platform::CreateFile(dir + "/no/such/dir.txt");
    (void)platform::StatFile("relative/missing");
  }
  EXPECT_TRUE(recorder.End().ok());
  // End stops the recording but leaves the hook connected. It must be cleared while the recorder,
  // a local object, still exists, or a later file access would use a dangling pointer.
  platform::SetFileAccessHook(nullptr);

  EXPECT_EQ(out.Joined(), "# test log\nopen " + dir + "/made.txt\nstat " + dir +
                              "/made.txt\nopen " + dir +
                              "/no/such/dir.txt\nstat relative/missing\n");
  // rmdir removes only an empty directory, so the file has to go first.
  unlink((dir + "/made.txt").c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace harness::profiles
