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

#include "platform/stack.h"

namespace platform {
namespace {

constexpr int kMaxFrames = 64;
constexpr int kMaxThreads = 256;

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// --- exit-zero guard -------------------------------------------------------------------

std::mutex& GuardMutex() {
  static std::mutex mu;
  return mu;
}
bool guard_on = false;

constexpr char kExitZeroMessage[] =
    "unexpected call to exit with status 0 during the test run (-test.paniconexit0 is set)";

// Catches an exit(0) that bypasses Exit(), e.g. from a library the tests call.
void OnExitGuard(int status, void*) {
  bool on;
  {
    std::lock_guard<std::mutex> lock(GuardMutex());
    on = guard_on;
  }
  if (on && status == 0) Fatal(kExitZeroMessage);
}

[[maybe_unused]] const bool exit_guard_registered = [] {
  on_exit(OnExitGuard, nullptr);
  return true;
}();

// --- stacks of other threads -------------------------------------------------------------

// One thread's answer. The asking thread publishes `tid` and reads the rest after `ready`;
// the answering signal handler fills the rest before it sets `ready`.
struct ThreadStack {
  std::atomic<int> ready{0};
  std::atomic<pid_t> tid{0};
  int depth = 0;
  uintptr_t pcs[kMaxFrames];
};

// Mapped only when a report needs it, so the process does not carry it from the start.
ThreadStack* thread_stacks = nullptr;
std::atomic<bool> all_threads{false};
std::atomic<bool> fatal_started{false};
const int kDumpSignal = SIGRTMIN + 2;

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void OnDumpSignal(int, siginfo_t*, void* context) {
  int saved_errno = errno;
  pid_t tid = CurrentTid();
  for (int i = 0; i < kMaxThreads; ++i) {
    ThreadStack& slot = thread_stacks[i];
    if (slot.tid.load(std::memory_order_acquire) == tid &&
        slot.ready.load(std::memory_order_acquire) == 0) {
      slot.depth = CaptureStackFromContext(context, slot.pcs, kMaxFrames);
      slot.ready.store(1, std::memory_order_release);
      break;
    }
  }
  errno = saved_errno;
}

// `first_exact`: pcs[0] is an interrupted instruction rather than a return address.
std::string FormatStack(const uintptr_t* pcs, int depth, bool first_exact) {
  std::string text;
  for (int i = 0; i < depth; ++i) {
    // A return address points after the call; one byte back names the calling function.
    uintptr_t pc = i == 0 && first_exact ? pcs[i] : pcs[i] - 1;
    std::string name = SymbolizePc(pc);
    char address[32];
    std::snprintf(address, sizeof(address), "0x%zx", static_cast<size_t>(pcs[i]));
    text += "\t";
    text += name.empty() ? "?" : name;
    text += " [";
    text += address;
    text += "]\n";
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
    text += ":\n" + FormatStack(thread_stacks[i].pcs, thread_stacks[i].depth, true);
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

void SetExitZeroGuard(bool on) {
  std::lock_guard<std::mutex> lock(GuardMutex());
  guard_on = on;
}

bool ExitZeroGuard() {
  std::lock_guard<std::mutex> lock(GuardMutex());
  return guard_on;
}

void Exit(int status) {
  if (status == 0 && ExitZeroGuard()) Fatal(kExitZeroMessage);
  std::exit(status);
}

void SetFatalReportAllThreads() { all_threads.store(true); }

void Fatal(std::string_view message) {
  // A second fatal error (another thread, or one raised while reporting) must not
  // interleave a report of its own.
  if (fatal_started.exchange(true)) {
    for (;;) pause();
  }
  std::string head = "panic: ";
  head.append(message);
  head += "\n";
  WriteAll(2, head);

  pid_t self = CurrentTid();
  uintptr_t pcs[kMaxFrames];
  int depth = CaptureStack(pcs, kMaxFrames, 1);
  std::string stacks = "\nthread " + std::to_string(self) + " [failing]:\n";
  stacks += FormatStack(pcs, depth, false);
  if (all_threads.load()) stacks += OtherThreadStacks(self);
  WriteAll(2, stacks);
  _exit(2);
}

}  // namespace platform
