#include "platform/process.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "base/write_loop.h"
#include "platform/common/process_end.h"
#include "platform/posix/write_some.h"
#include "platform/stack.h"

namespace platform {
namespace {

constexpr int kMaxFrames = 64;
constexpr int kMaxThreads = 256;
constexpr int kScanWords = 512;

void WriteAll(int fd, std::string_view text) {
  base::WriteLoop(text, [fd](std::string_view rest) { return WriteSome(fd, rest); });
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
  // The top of the stack as it was, for threads whose frame chain breaks at once (code
  // built without frame pointers, such as the C library's waits).
  size_t stack_words = 0;
  uintptr_t stack[kScanWords];
};

// Mapped only when a report needs it, so the process does not carry it from the start.
ThreadStack* thread_stacks = nullptr;
std::atomic<bool> all_threads{false};
// Set by the first fatal report on its own thread: an error raised while that report is
// being made must not start a second one.
thread_local bool reporting = false;
const int kDumpSignal = SIGRTMIN + 2;

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Reads `size` bytes at `address` without faulting on unmapped memory: the kernel copies
// what is mapped and stops there. Async-signal-safe.
size_t SafeRead(uintptr_t address, void* to, size_t size) {
  iovec local{to, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t CopyStackTop(const void* context, uintptr_t* words, size_t max) {
#if defined(__x86_64__)
  auto sp =
      static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
  return SafeRead(sp, words, max * sizeof(uintptr_t)) / sizeof(uintptr_t);
#else
  (void)context, (void)words, (void)max;
  return 0;
#endif
}

// Whether the bytes before `ret` end with a call instruction: a word on the stack that
// follows a call is a return address, not a stale value that points into code.
bool FollowsCall(uintptr_t ret) {
#if defined(__x86_64__)
  unsigned char code[7];
  if (ret < sizeof(code) || SafeRead(ret - sizeof(code), code, sizeof(code)) != sizeof(code)) {
    return false;
  }
  if (code[2] == 0xE8) return true;  // call rel32
  // call r/m64 (FF /2) of 2, 3, 6 or 7 bytes.
  for (int at : {5, 4, 1, 0}) {
    if (code[at] == 0xFF && ((code[at + 1] >> 3) & 7) == 2) return true;
  }
  return false;
#else
  (void)ret;
  return false;
#endif
}

// Where every thread's stack begins: words above it are left over from before.
bool IsThreadEntry(const std::string& function) {
  for (const char* entry : {"__libc_start_call_main", "__libc_start_main", "start_thread",
                            "__clone_internal", "clone", "clone3"}) {
    if (function == entry) return true;
  }
  return false;
}

// The return addresses found by scanning a copy of a stack, innermost first, up to the
// thread's entry.
std::vector<uintptr_t> ScanForReturns(const uintptr_t* words, size_t count) {
  std::vector<uintptr_t> found;
  for (size_t i = 0; i < count && found.size() < kMaxFrames; ++i) {
    if (!FollowsCall(words[i])) continue;
    std::string function = SymbolizePc(words[i] - 1);
    if (function.empty()) continue;
    found.push_back(words[i]);
    if (IsThreadEntry(function)) break;
  }
  return found;
}

void OnDumpSignal(int, siginfo_t*, void* context) {
  int saved_errno = errno;
  pid_t tid = CurrentTid();
  for (int i = 0; i < kMaxThreads; ++i) {
    ThreadStack& slot = thread_stacks[i];
    if (slot.tid.load(std::memory_order_acquire) == tid &&
        slot.ready.load(std::memory_order_acquire) == 0) {
      slot.depth = CaptureStackFromContext(context, slot.pcs, kMaxFrames);
      slot.stack_words = CopyStackTop(context, slot.stack, kScanWords);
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
    const ThreadStack& answer = thread_stacks[i];
    text += ":\n" + FormatStack(answer.pcs, answer.depth, true);
    if (answer.depth <= 1) {
      std::vector<uintptr_t> scanned = ScanForReturns(answer.stack, answer.stack_words);
      if (!scanned.empty()) {
        text += "\t(frames found by scanning the stack, some possibly stale)\n";
        text += FormatStack(scanned.data(), static_cast<int>(scanned.size()), false);
      }
    }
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
  if (!internal::ClaimProcessEnd()) internal::AwaitProcessEnd();
  std::exit(status);
}

void SetFatalReportAllThreads() { all_threads.store(true); }

void Fatal(std::string_view message) {
  // Nothing of the report is written before the claim is held: a run that ends first
  // keeps its own status and output whole. Another fatal error (on another thread, or
  // raised while reporting) must not interleave a report of its own.
  if (reporting || !internal::ClaimProcessEnd()) internal::AwaitProcessEnd();
  reporting = true;

  // The stacks are gathered first and the report written in one go, so that it cannot be
  // cut between its first line and its stacks.
  pid_t self = CurrentTid();
  uintptr_t pcs[kMaxFrames];
  int depth = CaptureStack(pcs, kMaxFrames, 1);
  std::string report = "panic: ";
  report.append(message);
  report += "\n\nthread " + std::to_string(self) + " [failing]:\n";
  report += FormatStack(pcs, depth, false);
  if (all_threads.load()) report += OtherThreadStacks(self);
  WriteAll(2, report);
  _exit(2);
}

namespace internal {

void AwaitProcessEnd() {
  for (;;) pause();
}

}  // namespace internal

}  // namespace platform
