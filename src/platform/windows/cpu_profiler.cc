// The CPU profiler: one sampling thread, paced by the process's CPU time, charges each
// other thread one sample per 10 ms of CPU time it used since the last round. To take a
// thread's stack it suspends the thread, reads its registers, walks its stack with the
// unwind tables and resumes it. While a thread is suspended the sampler allocates, locks
// and prints nothing: the suspended thread may hold the heap's lock or any other.

#include <windows.h>
// After windows.h, which they need.
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/common/runtime_internal.h"
#include "platform/common/stack_profile.h"
#include "platform/files.h"
#include "platform/profiles.h"
#include "platform/stack.h"
#include "platform/windows/unwind.h"

namespace platform {
namespace {

constexpr int kSamplesPerSecond = 100;
constexpr int64_t kPeriodNanos = 1'000'000'000 / kSamplesPerSecond;
// How often the sampler looks at the process's CPU time.
constexpr DWORD kPollMillis = 2;

using StackCounts = std::unordered_map<std::vector<uintptr_t>, int64_t, pprof::StackHash>;

int64_t Nanos(FILETIME time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                              time.dwLowDateTime) *
         100;
}

int64_t ProcessCpuNanos() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return Nanos(kernel) + Nanos(user);
}

int64_t ThreadCpuNanos(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return -1;
  return Nanos(kernel) + Nanos(user);
}

// The system-call stubs of ntdll in which a thread waits (NtWaitForSingleObject,
// NtDelayExecution and the like). A thread stopped in one is not running: the CPU time it
// is due to be charged went elsewhere, so its charge waits for a round that finds it at
// work. Other system calls work for their caller and are charged like its own code.
bool IsWaitStub(std::string_view name) {
  if (!name.starts_with("Nt") && !name.starts_with("Zw")) return false;
  name.remove_prefix(2);
  return name.find("Wait") != std::string_view::npos || name == "DelayExecution" ||
         name.starts_with("RemoveIoCompletion");
}

class WaitStubs {
 public:
  WaitStubs() {
    auto base = reinterpret_cast<uintptr_t>(GetModuleHandleW(L"ntdll.dll"));
    if (base == 0) return;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0) return;
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
      std::string_view name(reinterpret_cast<const char*>(base + names[i]));
      starts_.push_back({base + functions[ordinals[i]], IsWaitStub(name)});
    }
    std::sort(starts_.begin(), starts_.end());
    lo_ = base;
    hi_ = base + nt->OptionalHeader.SizeOfImage;
  }

  bool Contains(uintptr_t pc) const {
    if (pc < lo_ || pc >= hi_) return false;
    auto it =
        std::upper_bound(starts_.begin(), starts_.end(), std::pair<uintptr_t, bool>{pc, true});
    return it != starts_.begin() && std::prev(it)->second;
  }

 private:
  std::vector<std::pair<uintptr_t, bool>> starts_;
  uintptr_t lo_ = 0;
  uintptr_t hi_ = 0;
};

struct Sampled {
  HANDLE handle = nullptr;
  int64_t cpu_charged = 0;  // CPU time up to which the thread has been charged
  // The stack at its last charge: where the CPU time still due goes when the last round
  // finds the thread waiting (the thread that stops the profile, for one).
  std::vector<uintptr_t> last_running;
  bool seen = false;
};

class CpuProfiler {
 public:
  base::Error Start(base::Writer& out) {
    std::lock_guard control(control_);
    if (running_) return base::Error::Of("cpu profiling already in use");
    out_ = &out;
    stop_.store(false);
    start_wall_ = internal::WallNanos();
    start_monotonic_ = internal::MonotonicNanos();
    std::promise<void> noted;
    std::future<void> ready = noted.get_future();
    sampler_ = std::thread([this, &noted] { SamplerMain(noted); });
    // Charges start from where each thread's CPU time stands now, not from wherever the
    // sampler happens to begin.
    ready.wait();
    running_ = true;
    return base::Error::None();
  }

  void Stop() {
    std::lock_guard control(control_);
    if (!running_) return;
    stop_monotonic_ = internal::MonotonicNanos();
    stop_.store(true);
    sampler_.join();
    running_ = false;
  }

 private:
  void SamplerMain(std::promise<void>& noted) {
    static const WaitStubs stubs;
    StackCounts counts;
    std::unordered_map<DWORD, Sampled> threads;
    int64_t last_round = ProcessCpuNanos();
    // CPU time that the threads used before the profile started is not charged.
    Round(threads, stubs, counts, kNote);
    noted.set_value();
    std::vector<Module> modules = Modules();
    while (!stop_.load()) {
      Sleep(kPollMillis);
      int64_t now = ProcessCpuNanos();
      if (now - last_round < kPeriodNanos) continue;
      last_round = now;
      Round(threads, stubs, counts, kCharge);
    }
    Round(threads, stubs, counts, kLast);
    for (auto& [id, t] : threads) CloseHandle(t.handle);
    // A write error has nowhere to go: ending a profile reports nothing.
    (void)out_->Write(Encode(modules, counts, stop_monotonic_ - start_monotonic_));
  }

  // Charges every other thread of the process for the CPU time it used since its last
  // charge, in whole periods, to the stack it has now. kNote only notes where each thread's
  // CPU time stands; kLast charges a waiting thread too, to where it last ran.
  enum RoundKind { kNote, kCharge, kLast };
  static void Round(std::unordered_map<DWORD, Sampled>& threads, const WaitStubs& stubs,
                    StackCounts& counts, RoundKind kind) {
    DWORD self = GetCurrentThreadId();
    DWORD pid = GetCurrentProcessId();
    for (auto& [id, t] : threads) t.seen = false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
      THREADENTRY32 entry{};
      entry.dwSize = sizeof(entry);
      for (BOOL more = Thread32First(snapshot, &entry); more;
           more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == pid && entry.th32ThreadID != self) {
          Sampled& t = threads[entry.th32ThreadID];
          t.seen = true;
          if (t.handle == nullptr) {
            t.handle =
                OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION,
                           FALSE, entry.th32ThreadID);
          }
        }
        entry.dwSize = sizeof(entry);
      }
      CloseHandle(snapshot);
    }
    uintptr_t pcs[kMaxStackDepth];
    for (auto it = threads.begin(); it != threads.end();) {
      Sampled& t = it->second;
      if (!t.seen || t.handle == nullptr) {
        if (t.handle != nullptr) CloseHandle(t.handle);
        it = threads.erase(it);
        continue;
      }
      ++it;
      int64_t cpu = ThreadCpuNanos(t.handle);
      if (cpu < 0) continue;
      if (kind == kNote) {
        t.cpu_charged = cpu;
        continue;
      }
      int64_t periods = (cpu - t.cpu_charged) / kPeriodNanos;
      if (periods <= 0) continue;
      int depth = 0;
      if (SuspendThread(t.handle) == static_cast<DWORD>(-1)) continue;
      CONTEXT context;
      context.ContextFlags = CONTEXT_FULL;
      if (GetThreadContext(t.handle, &context)) {
        depth = internal::WalkContext(context, pcs, kMaxStackDepth);
      }
      ResumeThread(t.handle);
      if (depth == 0 || stubs.Contains(pcs[0])) {
        if (kind != kLast || t.last_running.empty()) continue;
        t.cpu_charged += periods * kPeriodNanos;
        counts[t.last_running] += periods;
        continue;
      }
      t.cpu_charged += periods * kPeriodNanos;
      t.last_running.assign(pcs, pcs + depth);
      counts[t.last_running] += periods;
    }
  }

  // The mapping table, read as the sampler starts. Each module file's status is queried
  // through the file functions; a file that is gone is marked as such.
  static std::vector<Module> Modules() {
    std::vector<Module> modules = ExecutableModules();
    std::unordered_map<std::string, bool> present;
    for (Module& m : modules) {
      if (m.path.empty()) continue;
      auto [it, added] = present.emplace(m.path, true);
      if (added) it->second = StatFile(m.path).exists;
      if (!it->second) m.path += " (deleted)";
    }
    return modules;
  }

  std::string Encode(const std::vector<Module>& modules, const StackCounts& counts,
                     int64_t duration) const {
    pprof::StackProfile profile(modules);
    pprof::ProfileBuilder& b = profile.builder();
    b.AddSampleType("samples", "count");
    b.AddSampleType("cpu", "nanoseconds");
    b.SetPeriod("cpu", "nanoseconds", kPeriodNanos);
    b.SetTime(start_wall_, duration);
    for (const auto& [stack, n] : counts) {
      profile.AddStack(stack.data(), static_cast<int>(stack.size()), true, {n, n * kPeriodNanos});
    }
    return profile.Finish();
  }

  std::mutex control_;  // serializes Start and Stop
  bool running_ = false;
  base::Writer* out_ = nullptr;
  std::thread sampler_;
  std::atomic<bool> stop_{false};
  int64_t start_wall_ = 0;
  int64_t start_monotonic_ = 0;
  int64_t stop_monotonic_ = 0;
};

CpuProfiler& Profiler() {
  static auto* profiler = new CpuProfiler;  // never destroyed: a profile may outlive main
  return *profiler;
}

}  // namespace

base::Error StartCpuProfile(base::Writer& out) { return Profiler().Start(out); }

void StopCpuProfile() { Profiler().Stop(); }

}  // namespace platform
