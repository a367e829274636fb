#include "platform/process.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/write_loop.h"
#include "platform/common/process_end.h"
#include "platform/linux/write_some.h"
#include "platform/stack.h"

namespace platform {
namespace {

// A report shows each stack whole: deeper than the profiles keep.
constexpr int kMaxFrames = 256;
constexpr int kMaxThreads = 256;

void WriteAll(int fd, std::string_view text) {
  base::WriteLoop(text, [fd](std::string_view rest) { return WriteSome(fd, rest); });
}

// --- exit-zero guard -------------------------------------------------------------------

// Catches an exit(0) that bypasses Exit(), e.g. from a library the tests call.
void OnExitGuard(int status, void*) {
  if (status == 0 && ExitZeroGuard()) Fatal(internal::kExitZeroMessage);
}

[[maybe_unused]] const bool exit_guard_registered = [] {
  on_exit(OnExitGuard, nullptr);
  return true;
}();

// --- stacks of other threads -------------------------------------------------------------

// One thread's answer. The asking thread publishes `tid` and reads the rest after `ready`;
// the answering signal handler (or the walk it interrupted) fills the rest before it sets
// `ready`.
struct ThreadStack {
  std::atomic<int> ready{0};
  std::atomic<pid_t> tid{0};
  int depth = 0;
  uintptr_t pcs[kMaxFrames];
};

// Mapped only when a report needs it, so the process does not carry it from the start.
ThreadStack* thread_stacks = nullptr;
const int kDumpSignal = SIGRTMIN + 2;

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void FinishAnswer(void* slot, int depth) {
  auto* answer = static_cast<ThreadStack*>(slot);
  answer->depth = depth;
  answer->ready.store(1, std::memory_order_release);
}

void OnDumpSignal(int, siginfo_t*, void* context) {
  int saved_errno = errno;
  pid_t tid = CurrentTid();
  for (int i = 0; i < kMaxThreads; ++i) {
    ThreadStack& slot = thread_stacks[i];
    if (slot.tid.load(std::memory_order_acquire) == tid &&
        slot.ready.load(std::memory_order_acquire) == 0) {
      // -1: the thread was walking its own stack, and that walk answers when done.
      int depth = CaptureStackFromContext(context, slot.pcs, kMaxFrames, FinishAnswer, &slot);
      if (depth >= 0) FinishAnswer(&slot, depth);
      break;
    }
  }
  errno = saved_errno;
}

// The C library's frames below a thread's own entry (main, or the routine the thread was
// started with), which a report leaves out.
bool IsLibraryStart(const std::string& function) {
  for (const char* start :
       {"_start", "__libc_start_main", "__libc_start_main_impl", "__libc_start_call_main",
        "start_thread", "__clone_internal", "clone", "clone3"}) {
    if (function == start) return true;
  }
  return false;
}

// `first_exact`: pcs[0] is an interrupted instruction rather than a return address.
std::string FormatStack(const uintptr_t* pcs, int depth, bool first_exact) {
  std::vector<std::string> names;
  for (int i = 0; i < depth; ++i) {
    // A return address points after the call; one byte back names the calling function.
    names.push_back(SymbolizePc(i == 0 && first_exact ? pcs[i] : pcs[i] - 1));
  }
  while (depth > 1 && IsLibraryStart(names[depth - 1])) --depth;
  std::string text;
  for (int i = 0; i < depth; ++i) {
    const std::string& name = names[i];
    text += internal::FatalReportFrame(name, pcs[i]);
  }
  return text;
}

// Asks every other thread for its stack and waits a bounded time for each answer.
std::string OtherThreadStacks(pid_t self) {
  void* memory = mmap(nullptr, sizeof(ThreadStack) * kMaxThreads, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return "";
  thread_stacks = new (memory) ThreadStack[kMaxThreads];
  struct sigaction action {};
  action.sa_sigaction = OnDumpSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(kDumpSignal, &action, nullptr);

  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (tid <= 0 || tid == self || count == kMaxThreads) continue;
      thread_stacks[count++].tid.store(tid, std::memory_order_release);
    }
    closedir(dir);
  }
  pid_t pid = getpid();
  for (int i = 0; i < count; ++i) {
    if (syscall(SYS_tgkill, pid, thread_stacks[i].tid.load(), kDumpSignal) != 0) continue;
    for (int wait = 0; wait < 200 && thread_stacks[i].ready.load() == 0; ++wait) usleep(500);
  }
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "\nthread " + std::to_string(thread_stacks[i].tid.load());
    if (thread_stacks[i].ready.load() == 0) {
      text += " [no answer]:\n";
      continue;
    }
    const ThreadStack& answer = thread_stacks[i];
    text += ":\n" + FormatStack(answer.pcs, answer.depth, true);
  }
  return text;
}

}  // namespace

std::vector<std::string> CommandLine(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) words.emplace_back(argv[i] != nullptr ? argv[i] : "");
  if (words.empty()) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path));
    words.emplace_back(n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string());
  }
  return words;
}

namespace internal {

std::string FatalReportStacks(bool all_threads) {
  pid_t self = CurrentTid();
  // Before any other thread's handler walks its stack.
  PrepareStackCapture();
  uintptr_t pcs[kMaxFrames];
  int depth = CaptureStack(pcs, kMaxFrames, 2);
  std::string text = "\nthread " + std::to_string(self) + " [failing]:\n";
  text += FormatStack(pcs, depth, false);
  if (all_threads) text += OtherThreadStacks(self);
  return text;
}

void WriteToStandardError(std::string_view text) { WriteAll(2, text); }

void EndProcessNow(int status) { _exit(status); }

void AwaitProcessEnd() {
  for (;;) pause();
}

}  // namespace internal

}  // namespace platform
