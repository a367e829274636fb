/*
 * Drives StandardStream, WriteToTarget and Console against a fake target that records what it is
 * given, so the choice between bytes and UTF-16 text and the handling of short writes show up as
 * journal entries. A stream keeps using the target it was built on, so a test changes the target's
 * public fields between writes and the next write sees the change. Journals are compared whole,
 * which checks the number and order of the writes as well as their content.
 */
#include "platform/common/standard_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"

namespace {

using platform::internal::StandardStream;
using platform::internal::StreamTarget;

// A descriptor or handle that keeps a journal of its writes: "bytes:..." or "text:..."
// (the UTF-16 units in hex), taking at most `limit` units a call.
class FakeTarget : public StreamTarget {
 public:
  bool console = false;
  // Counts bytes in WriteBytes but UTF-16 units in WriteText, so the same limit of 2 can let
  // through more of a text on a console.
  size_t limit = SIZE_MAX;
  // Tested before the journal is touched, so a failed call leaves no entry.
  bool failing = false;
  std::vector<std::string> journal;

  bool IsConsole() override { return console; }

  int64_t WriteBytes(std::string_view bytes) override {
    if (failing) return -1;
    size_t n = std::min(limit, bytes.size());
    journal.push_back("bytes:" + std::string(bytes.substr(0, n)));
    return static_cast<int64_t>(n);
  }

  int64_t WriteText(std::u16string_view text) override {
    if (failing) return -1;
    size_t n = std::min(limit, text.size());
    journal.push_back("text:" + Units(text.substr(0, n)));
    return static_cast<int64_t>(n);
  }

  static std::string Units(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) {
      char hex[8];
      // A space, four digits and the terminator need 6 of the 8 bytes, as a char16_t is at most
      // ffff. The first unit goes without the space.
      std::snprintf(hex, sizeof(hex), "%s%04x", out.empty() ? "" : " ", static_cast<unsigned>(u));
      out += hex;
    }
    return out;
  }
};

TEST(StandardStreamTest, BytesToAFileOrPipeTextToAConsole) {
  const struct {
    const char* name;
    bool console;
    std::string line;
    std::vector<std::string> journal;
  } cases[] = {
      {"a pipe takes the bytes as they are", false, "caf\xc3\xa9\n", {"bytes:caf\xc3\xa9\n"}},
      {"the frame marker and invalid bytes too",
       false,
       "\x16PASS \xff\xfe\n",
       {"bytes:\x16PASS \xff\xfe\n"}},
      {"a console takes UTF-16", true, "caf\xc3\xa9\n", {"text:0063 0061 0066 00e9 000a"}},
      {"whatever the script", true, "\"\xe6\x97\xa5\xe6\x9c\xac\"", {"text:0022 65e5 672c 0022"}},
      {"a character past U+FFFF as a pair", true, "\xf0\x9f\x98\x80", {"text:d83d de00"}},
      {"a byte that is no UTF-8 shows as U+FFFD", true, "a\xff\n", {"text:0061 fffd 000a"}},
      {"the frame marker is a character of its own", true, "\x16P", {"text:0016 0050"}},
      {"nothing to write is no write", true, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTarget target;
    target.console = c.console;
    StandardStream stream(target);
    stream.Write(c.line);
    EXPECT_EQ(target.journal, c.journal);
  }
}

// The fatal report goes out as the streams' text does: a timeout below a millisecond names
// its duration in "µs", which a console's code page would garble as bytes.
TEST(StandardStreamTest, TheFatalReportTakesTheStreamsChoice) {
  // The text is 35 bytes long, with the micro sign as c2 b5. A limit of 30 cuts it after "90", and
  // the other 5 bytes go out in a second write.
  const std::string report = "panic: test timed out after 900\xc2\xb5s\n";
  const struct {
    const char* name;
    bool console;
    size_t limit;
    std::vector<std::string> journal;
  } cases[] = {
      {"a pipe takes the bytes", false, SIZE_MAX, {"bytes:" + report}},
      {"a console takes UTF-16",
       true,
       SIZE_MAX,
       {"text:0070 0061 006e 0069 0063 003a 0020 0074 0065 0073 0074 0020 0074 0069 006d 0065 "
        "0064 0020 006f 0075 0074 0020 0061 0066 0074 0065 0072 0020 0039 0030 0030 00b5 0073 "
        "000a"}},
      {"a short write goes on",
       false,
       30,
       {"bytes:" + report.substr(0, 30), "bytes:" + report.substr(30)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTarget target;
    target.console = c.console;
    target.limit = c.limit;
    platform::internal::WriteToTarget(target, report);
    EXPECT_EQ(target.journal, c.journal);
  }
}

// Five bytes at 2 a call go out as 2, 2 and 1. The six bytes of the console text become three
// UTF-16 units and go out as 2 and 1, so the place to resume is counted in units there.
TEST(StandardStreamTest, AShortWriteGoesOnWhereItStoppedAndAFailureEndsTheWrite) {
  FakeTarget target;
  target.limit = 2;
  StandardStream stream(target);
  stream.Write("abcde");
  target.console = true;
  stream.Write("\xc3\xa9\xe6\x97\xa5z");
  EXPECT_EQ(target.journal, (std::vector<std::string>{"bytes:ab", "bytes:cd", "bytes:e",
                                                      "text:00e9 65e5", "text:007a"}));
  // The test gets past the two failing writes because Write gives up on -1 instead of trying the
  // same data again.
  target.journal.clear();
  target.failing = true;
  stream.Write("abc");
  target.console = false;
  stream.Write("abc");
  EXPECT_EQ(target.journal, std::vector<std::string>{});
}

// The harness writes through the console seam; whether a stream is a console is asked at
// each write, so one attached after start-up, or either stream alone, gets text.
TEST(StandardStreamTest, TheChoiceIsMadePerStreamAndPerWrite) {
  FakeTarget out_target;
  FakeTarget err_target;
  StandardStream out(out_target);
  StandardStream err(err_target);
  platform::Console console(out, err);
  err_target.console = true;
  console.Out().Write("o\n");
  console.Err().Write("e\n");
  out_target.console = true;
  console.Out().Write("o\n");
  // From here Err() leads to out_target, so the last write follows that target's console flag, by
  // then false, and lands in its journal as bytes, while err_target keeps its single entry.
  console.SwitchErrToOut();
  out_target.console = false;
  console.Err().Write("e\n");
  EXPECT_EQ(out_target.journal,
            (std::vector<std::string>{"bytes:o\n", "text:006f 000a", "bytes:e\n"}));
  EXPECT_EQ(err_target.journal, std::vector<std::string>{"text:0065 000a"});
}

}  // namespace
