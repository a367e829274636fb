#include "platform/common/fatal_stacks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::internal {
namespace {

constexpr std::string_view kEntryCallers[] = {"__libc_start_main", "start_thread"};

// The failing thread, stopped in main under the C library's start; a thread that answered
// from inside a system library without symbols; one that did not answer.
std::vector<ReportThread> Fixture() {
  return {
      {7,
       true,
       true,
       {{0x401010, "Wait()", "/bin/t", 0x400000},
        {0x401020, "main", "/bin/t", 0x400000},
        {0x402000, "__libc_start_main", "/bin/t", 0x400000}}},
      {8,
       false,
       true,
       {{0x7ff0, "", "C:\\w\\ntdll.dll", 0x7000},
        {0x9000, "", "", 0},
        {0x401030, "start_thread", "/bin/t", 0x400000}}},
      {9, false, false, {}},
  };
}

TEST(FormatReportStacksTest, WritesEachThreadByTheSystemsRules) {
  struct Case {
    const char* name;
    ReportRules rules;
    std::string text;
  } cases[] = {
      {"no rules",
       {},
       "\nthread 7 [failing]:\n\tWait() [0x401010]\n\tmain [0x401020]\n"
       "\t__libc_start_main [0x402000]\n"
       "\nthread 8:\n\t? [0x7ff0]\n\t? [0x9000]\n\tstart_thread [0x401030]\n"
       "\nthread 9 [no answer]:\n"},
      {"the C library's start left out",
       {kEntryCallers, false},
       "\nthread 7 [failing]:\n\tWait() [0x401010]\n\tmain [0x401020]\n"
       "\nthread 8:\n\t? [0x7ff0]\n\t? [0x9000]\n"
       "\nthread 9 [no answer]:\n"},
      {"module offsets for code without symbols",
       {{}, true},
       "\nthread 7 [failing]:\n\tWait() [0x401010]\n\tmain [0x401020]\n"
       "\t__libc_start_main [0x402000]\n"
       "\nthread 8:\n\tntdll.dll+0xff0 [0x7ff0]\n\t? [0x9000]\n\tstart_thread [0x401030]\n"
       "\nthread 9 [no answer]:\n"},
  };
  std::vector<ReportThread> threads = Fixture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatReportStacks(threads, c.rules), c.text);
  }
}

TEST(FormatReportStacksTest, KeepsTheLastFrameWhateverItIs) {
  // A stack that is all the C library's start still shows where the thread is.
  std::vector<ReportThread> threads = {
      {3, false, true, {{0x10, "start_thread", "/bin/t", 0}, {0x20, "__libc_start_main", "", 0}}},
      {4, false, true, {}},
  };
  EXPECT_EQ(FormatReportStacks(threads, {kEntryCallers, false}),
            "\nthread 3:\n\tstart_thread [0x10]\n\nthread 4:\n");
}

}  // namespace
}  // namespace platform::internal
