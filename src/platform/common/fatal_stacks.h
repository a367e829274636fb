#pragma once

// The stacks of a fatal report: the OS's side takes them (the failing thread's own, and
// every other thread's by its own means), and the text is made here, the same on every
// system.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::internal {

// One thread's stack as the OS's side takes it.
struct ThreadStack {
  int64_t id = 0;
  bool answered = true;        // false when its stack could not be taken
  bool first_exact = false;    // pcs[0] is an interrupted instruction, not a return address
  std::vector<uintptr_t> pcs;  // innermost first, at most kMaxStackDepth
};

// One frame of a report, named.
struct ReportFrame {
  uintptr_t pc = 0;
  std::string function;  // empty when no symbol covers it
  std::string module;    // path of the module file holding it; empty when none
  uintptr_t module_start = 0;
};

struct ReportThread {
  int64_t id = 0;
  bool failing = false;
  bool answered = true;
  std::vector<ReportFrame> frames;  // innermost first
};

// How the system's threads read in a report.
struct ReportRules {
  // The C library's functions that call a thread's own entry (main, or the routine the
  // thread was started with): at the root end of a stack they are left out.
  std::span<const std::string_view> entry_callers;
  // A frame in a module but under no symbol (code of a system library without symbols)
  // shows the module's file name and its offset there; otherwise it shows "?".
  bool module_offsets = false;
};

// The report's text after its first line: each thread after a blank line, the failing one
// first, each frame as FatalReportFrame writes it. Pure.
//   {7, failing, {{0x401000, "main"}}}        -> "\nthread 7 [failing]:\n\tmain [0x401000]\n"
//   {8, not answered}                         -> "\nthread 8 [no answer]:\n"
//   {9, {{0x7ff0, "", "C:\\w\\ntdll.dll", 0x7000}}}, module_offsets
//                                             -> "\nthread 9:\n\tntdll.dll+0xff0 [0x7ff0]\n"
std::string FormatReportStacks(std::span<const ReportThread> threads, const ReportRules& rules);

// The system's part: its rules, and every thread's stack but the caller's, each asked for
// and waited for a bounded time.
const ReportRules& SystemReportRules();
std::vector<ThreadStack> OtherThreadStacks();

}  // namespace platform::internal
