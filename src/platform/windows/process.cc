#include "platform/process.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/write_loop.h"
#include "platform/common/command_line_words.h"
#include "platform/common/process_end.h"
#include "platform/stack.h"
#include "platform/windows/text.h"
#include "platform/windows/unwind.h"

namespace platform {
namespace {

constexpr int kMaxFrames = 64;

void WriteAll(std::string_view text) {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  base::WriteLoop(text,
                  [handle](std::string_view rest) { return internal::WriteSome(handle, rest); });
}

// `first_exact`: pcs[0] is an interrupted instruction rather than a return address.
std::string FormatStack(const uintptr_t* pcs, int depth, bool first_exact) {
  std::string text;
  for (int i = 0; i < depth; ++i) {
    // A return address points after the call; one byte back names the calling function.
    uintptr_t pc = i == 0 && first_exact ? pcs[i] : pcs[i] - 1;
    SymbolInfo info = LookupSymbol(pc);
    std::string name = info.function;
    if (name.empty() && !info.module.empty()) {
      // Code of a system DLL: the module and the offset in it.
      size_t slash = info.module.find_last_of("\\/");
      char offset[32];
      uintptr_t base = 0;
      for (const Module& m : ExecutableModules()) {
        if (pcs[i] >= m.start && pcs[i] < m.limit) base = m.start;
      }
      std::snprintf(offset, sizeof(offset), "+0x%zx", static_cast<size_t>(pcs[i] - base));
      name = info.module.substr(slash == std::string::npos ? 0 : slash + 1) + offset;
    }
    text += internal::FatalReportFrame(name, pcs[i]);
  }
  return text;
}

// One other thread's stack: suspended while its registers are read and its stack walked,
// resumed before anything is formatted.
std::string ThreadStackText(DWORD id) {
  std::string text = "\nthread " + std::to_string(id);
  HANDLE thread =
      OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, id);
  if (thread == nullptr) return text + " [no answer]:\n";
  uintptr_t pcs[kMaxFrames];
  int depth = -1;
  if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_FULL;
    if (GetThreadContext(thread, &context)) depth = internal::WalkContext(context, pcs, kMaxFrames);
    ResumeThread(thread);
  }
  CloseHandle(thread);
  if (depth < 0) return text + " [no answer]:\n";
  return text + ":\n" + FormatStack(pcs, depth, true);
}

// The ids of the process's other threads, from a snapshot of the system's threads.
std::vector<DWORD> OtherThreads() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  DWORD pid = GetCurrentProcessId();
  DWORD self = GetCurrentThreadId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == pid && entry.th32ThreadID != self) {
      ids.push_back(entry.th32ThreadID);
    }
    entry.dwSize = sizeof(entry);
  }
  CloseHandle(snapshot);
  return ids;
}

}  // namespace

std::vector<std::string> CommandLine(int, char**) {
  // main's arguments went through the C runtime's code page; the wide command line holds
  // what the caller passed.
  const wchar_t* line = GetCommandLineW();
  std::wstring_view wide = line != nullptr ? std::wstring_view(line) : std::wstring_view();
  std::vector<std::string> words;
  for (const std::u16string& word : internal::SplitCommandLine(
           std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()))) {
    words.push_back(internal::Utf16ToUtf8(word));
  }
  if (words.empty()) words.push_back(internal::ExecutablePath());
  return words;
}

namespace internal {

std::string FatalReportStacks(bool all_threads) {
  DWORD self = GetCurrentThreadId();
  uintptr_t pcs[kMaxFrames];
  int depth = CaptureStack(pcs, kMaxFrames, 2);
  std::string text = "\nthread " + std::to_string(self) + " [failing]:\n";
  text += FormatStack(pcs, depth, false);
  if (all_threads) {
    for (DWORD id : OtherThreads()) text += ThreadStackText(id);
  }
  return text;
}

void WriteToStandardError(std::string_view text) { WriteAll(text); }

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
// with status 0 that bypasses platform::Exit still meets the guard. ExitProcess and
// TerminateProcess called directly, and exits from inside system DLLs, are not seen.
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
