#include "platform/process.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/common/command_line_words.h"
#include "platform/common/fatal_stacks.h"
#include "platform/common/process_end.h"
#include "platform/common/standard_stream.h"
#include "platform/stack.h"
#include "platform/text.h"
#include "platform/windows/code_modules.h"
#include "platform/windows/suspended_stack.h"
#include "platform/windows/text.h"
#include "platform/windows/thread_registry.h"

namespace platform {

std::vector<std::string> CommandLine(int, char**) {
  // main's arguments went through the C runtime's code page; the wide command line holds
  // what the caller passed.
  const wchar_t* line = GetCommandLineW();
  std::wstring_view wide = line != nullptr ? std::wstring_view(line) : std::wstring_view();
  std::vector<std::string> words;
  for (const std::u16string& word : internal::SplitCommandLine(
           std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()))) {
    words.push_back(Utf16ToUtf8(word));
  }
  if (words.empty()) words.push_back(internal::ExecutablePath());
  return words;
}

namespace internal {
namespace {

// One other thread's stack, copied while it is suspended and walked once it is resumed.
ThreadStack StackOf(int slot, const ThreadLoan& thread, const CodeModules& code, uint8_t* buffer) {
  ThreadStack stack;
  stack.id = thread.id;
  stack.first_exact = true;
  uintptr_t pcs[kMaxStackDepth];
  int depth = SuspendedStack(slot, thread, code, buffer, pcs, kMaxStackDepth);
  stack.answered = depth >= 0;
  if (stack.answered) stack.pcs.assign(pcs, pcs + depth);
  return stack;
}

}  // namespace

// The system's DLLs ship without symbols, and their exports name only some of their code.
const ReportRules& SystemReportRules() {
  static const ReportRules rules{{}, true};
  return rules;
}

std::vector<ThreadStack> OtherThreadStacks() {
  std::vector<ThreadStack> stacks;
  // Read before any thread is suspended: reading allocates.
  CodeModules code;
  code.Read();
  std::vector<uint8_t> buffer(kStackCopyBytes);
  DWORD self = GetCurrentThreadId();
  int slots = ThreadSlotsInUse();
  for (int i = 0; i < slots; ++i) {
    ThreadLoan thread;
    if (!BorrowThread(i, &thread)) continue;
    if (thread.id != self) stacks.push_back(StackOf(i, thread, code, buffer.data()));
    ReturnThread(i);
  }
  return stacks;
}

// A console would show the report's bytes in its output code page, an OEM one unless set
// otherwise, so it is handed the text as UTF-16, as the streams hand it.
void WriteToStandardError(std::string_view text) { WriteToTarget(StandardErrorTarget(), text); }

void EndProcessNow(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

void AwaitProcessEnd() {
  for (;;) Sleep(INFINITE);
}

}  // namespace internal

}  // namespace platform

// Every call of exit and _exit linked into the executable comes here first (the link wraps
// them), the C runtime start-up code's exit with main's value included, so that an exit
// with status 0 that bypasses platform::Exit still meets the guard. ExitProcess called
// directly, from the executable or a system DLL, meets it in OnProcessDetach (exit_guard.cc);
// TerminateProcess, which runs nothing of the process's, is not seen.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __real__exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (status == 0 && platform::ExitZeroGuard())
    platform::Fatal(platform::internal::kExitZeroMessage);
  if (!platform::internal::ClaimProcessEnd()) platform::internal::AwaitProcessEnd();
  __real_exit(status);
}

extern "C" [[noreturn]] void __wrap__exit(int status) {
  if (status == 0 && platform::ExitZeroGuard())
    platform::Fatal(platform::internal::kExitZeroMessage);
  if (!platform::internal::ClaimProcessEnd()) platform::internal::AwaitProcessEnd();
  __real__exit(status);
}
