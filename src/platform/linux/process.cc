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

#include "platform/common/exit_zero_guard.h"
#include "platform/common/fatal_stacks.h"
#include "platform/common/process_end.h"
#include "platform/stack.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr int kMaxThreads = 256;

// --- exit-zero guard -------------------------------------------------------------------

// Catches an exit(0) that bypasses Exit(), e.g. from a library the tests call.
void OnExitGuard(int status, void*) {
  if (status == 0 && ExitZeroGuard()) Fatal(internal::kExitZeroMessage);
}

[[maybe_unused]] const bool exit_guard_registered = [] {
  on_exit(OnExitGuard, nullptr);
  return true;
}();

}  // namespace

// The exit handler above is handed the status itself: there is nothing to keep.
void internal::KeepEndStatusSource(bool) {}

namespace {

// --- stacks of other threads -------------------------------------------------------------

// One thread's answer. The asking thread publishes `tid` and reads the rest after `ready`;
// the answering signal handler (or the walk it interrupted) fills the rest before it sets
// `ready`.
struct StackAnswer {
  std::atomic<int> ready{0};
  std::atomic<pid_t> tid{0};
  int depth = 0;
  uintptr_t pcs[kMaxStackDepth];
};

// Mapped only when a report needs it, so the process does not carry it from the start.
StackAnswer* answers = nullptr;
const int kDumpSignal = SIGRTMIN + 2;

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void FinishAnswer(void* slot, int depth) {
  auto* answer = static_cast<StackAnswer*>(slot);
  answer->depth = depth;
  answer->ready.store(1, std::memory_order_release);
}

void OnDumpSignal(int, siginfo_t*, void* context) {
  int saved_errno = errno;
  pid_t tid = CurrentTid();
  for (int i = 0; i < kMaxThreads; ++i) {
    StackAnswer& slot = answers[i];
    if (slot.tid.load(std::memory_order_acquire) == tid &&
        slot.ready.load(std::memory_order_acquire) == 0) {
      // -1: the thread was walking its own stack, and that walk answers when done.
      int depth = CaptureStackFromContext(context, slot.pcs, kMaxStackDepth, FinishAnswer, &slot);
      if (depth >= 0) FinishAnswer(&slot, depth);
      break;
    }
  }
  errno = saved_errno;
}

// The C library's frames below a thread's own entry (main, or the routine the thread was
// started with).
constexpr std::string_view kEntryCallers[] = {"_start",
                                              "__libc_start_main",
                                              "__libc_start_main_impl",
                                              "__libc_start_call_main",
                                              "start_thread",
                                              "__clone_internal",
                                              "clone",
                                              "clone3"};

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

const ReportRules& SystemReportRules() {
  static const ReportRules rules{kEntryCallers, false};
  return rules;
}

// Asks every other thread for its stack by a signal and waits a bounded time for each answer.
std::vector<ThreadStack> OtherThreadStacks() {
  std::vector<ThreadStack> stacks;
  void* memory = mmap(nullptr, sizeof(StackAnswer) * kMaxThreads, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return stacks;
  answers = new (memory) StackAnswer[kMaxThreads];
  struct sigaction action {};
  action.sa_sigaction = OnDumpSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(kDumpSignal, &action, nullptr);

  pid_t self = CurrentTid();
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (tid <= 0 || tid == self || count == kMaxThreads) continue;
      answers[count++].tid.store(tid, std::memory_order_release);
    }
    closedir(dir);
  }
  pid_t pid = getpid();
  for (int i = 0; i < count; ++i) {
    if (syscall(SYS_tgkill, pid, answers[i].tid.load(), kDumpSignal) != 0) continue;
    for (int wait = 0; wait < 200 && answers[i].ready.load() == 0; ++wait) usleep(500);
  }
  for (int i = 0; i < count; ++i) {
    const StackAnswer& answer = answers[i];
    ThreadStack& stack = stacks.emplace_back();
    stack.id = answer.tid.load();
    stack.answered = answer.ready.load() != 0;
    stack.first_exact = true;
    if (stack.answered) stack.pcs.assign(answer.pcs, answer.pcs + answer.depth);
  }
  return stacks;
}

void WriteToStandardError(std::string_view text) { WriteWhole(2, text); }

void EndProcessNow(int status) { _exit(status); }

void AwaitProcessEnd() {
  for (;;) pause();
}

}  // namespace internal

}  // namespace platform
