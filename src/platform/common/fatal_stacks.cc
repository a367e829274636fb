#include "platform/common/fatal_stacks.h"

#include <algorithm>

#include "base/hex.h"
#include "platform/common/os_ids.h"
#include "platform/common/process_end.h"
#include "platform/stack.h"

namespace platform::internal {
namespace {

std::string FrameName(const ReportFrame& frame, const ReportRules& rules) {
  if (!frame.function.empty() || !rules.module_offsets || frame.module.empty()) {
    return frame.function;
  }
  size_t slash = frame.module.find_last_of("\\/");
  return frame.module.substr(slash == std::string::npos ? 0 : slash + 1) + "+" +
         base::HexAddress(frame.pc - frame.module_start);
}

// Names the frames by the symbol tables. Not signal-safe, and it takes the symbol cache's
// lock: only once every thread that was stopped to take its stack runs again.
ReportThread NameFrames(const ThreadStack& stack, bool failing) {
  ReportThread thread;
  thread.id = stack.id;
  thread.failing = failing;
  thread.answered = stack.answered;
  for (size_t i = 0; i < stack.pcs.size(); ++i) {
    uintptr_t pc = stack.pcs[i];
    // A return address points after the call; one byte back names the calling function.
    SymbolInfo symbol = LookupSymbol(i == 0 && stack.first_exact ? pc : pc - 1);
    thread.frames.push_back(
        {pc, std::move(symbol.function), std::move(symbol.module), symbol.module_start});
  }
  return thread;
}

}  // namespace

std::string FormatReportStacks(std::span<const ReportThread> threads, const ReportRules& rules) {
  std::string text;
  for (const ReportThread& thread : threads) {
    text += "\nthread " + std::to_string(thread.id);
    if (thread.failing) text += " [failing]";
    if (!thread.answered) {
      text += " [no answer]:\n";
      continue;
    }
    text += ":\n";
    std::vector<std::string> names;
    for (const ReportFrame& frame : thread.frames) names.push_back(FrameName(frame, rules));
    size_t depth = names.size();
    auto calls_entry = [&](const std::string& name) {
      return std::find(rules.entry_callers.begin(), rules.entry_callers.end(), name) !=
             rules.entry_callers.end();
    };
    while (depth > 1 && calls_entry(names[depth - 1])) --depth;
    for (size_t i = 0; i < depth; ++i) text += FatalReportFrame(names[i], thread.frames[i].pc);
  }
  return text;
}

std::string FatalReportStacks(bool all_threads) {
  // Before any other thread's handler walks its stack.
  PrepareStackCapture();
  ThreadStack own;
  own.id = ThreadId();
  uintptr_t pcs[kMaxStackDepth];
  // Called from Fatal: its two frames are left out.
  int depth = CaptureStack(pcs, kMaxStackDepth, 2);
  own.pcs.assign(pcs, pcs + depth);
  std::vector<ReportThread> threads{NameFrames(own, true)};
  if (all_threads) {
    for (const ThreadStack& other : OtherThreadStacks()) {
      threads.push_back(NameFrames(other, false));
    }
  }
  return FormatReportStacks(threads, SystemReportRules());
}

}  // namespace platform::internal
