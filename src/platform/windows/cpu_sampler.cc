// The CPU profiler's sampler: one thread, paced by the process's CPU time, charges each
// other thread one sample per 10 ms of CPU time it used since the last round (the accounting
// is common/cpu_charge.h's), and stores the sample into the ring. To take a thread's stack it
// suspends the thread, reads its registers and copies the top of its stack, resumes it, and
// only then walks the copy by the unwind tables of a module table read when the profile
// starts. While a thread is suspended the sampler allocates, locks and prints nothing, and the
// walk asks the system for nothing either: the suspended thread may hold the heap's lock, the
// loader's or any other. The threads come from the thread registry, and what the sampler
// keeps of each lies in storage taken once, when the first profile starts: a round asks the
// system for nothing but each thread's times, registers and suspension.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string_view>
#include <vector>

#include "platform/common/cpu_charge.h"
#include "platform/common/pe_exports.h"
#include "platform/common/profiler_thread.h"
#include "platform/common/sample_ring.h"
#include "platform/stack.h"
#include "platform/windows/code_modules.h"
#include "platform/windows/suspended_stack.h"
#include "platform/windows/thread_registry.h"

namespace platform::internal {
namespace {

int64_t Nanos(FILETIME time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                              time.dwLowDateTime) *
         100;
}

int64_t ThreadCpuNanos(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return -1;
  return Nanos(kernel) + Nanos(user);
}

// CreateWaitableTimerExW's flag for a timer that keeps its due time to within the system's
// high-resolution clock, not to the next tick (Windows 10, version 1803 on); older systems
// refuse it with ERROR_INVALID_PARAMETER.
constexpr DWORD kHighResolutionTimer = 0x00000002;

// The sampler's pace on the system's clocks. Since Windows 10, version 2004, a process that
// has not raised the timer resolution itself sleeps to the system's tick, about 15.6 ms,
// however short a sleep it asks for; a high-resolution waitable timer keeps to the look's
// 2 ms instead. Where the system refuses that timer, the process raises the timer resolution
// for the profile's span (timeBeginPeriod, which since that version affects only the process
// that asks). Winmm.dll, which holds it, is loaded only then: imported, it and the DLLs it
// needs would load at every start of the program.
class SystemPace final : public SamplingClock {
 public:
  SystemPace() {
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    if (timer_ == nullptr) RaiseResolution();
  }
  ~SystemPace() override {
    if (timer_ != nullptr) CloseHandle(timer_);
    if (lower_ != nullptr) lower_(1);
    if (winmm_ != nullptr) FreeLibrary(winmm_);
  }
  SystemPace(const SystemPace&) = delete;
  SystemPace& operator=(const SystemPace&) = delete;

  void Wait() override {
    // Relative due times are negative, in units of 100 ns.
    LARGE_INTEGER due;
    due.QuadPart = -kLookNanos / 100;
    if (timer_ != nullptr && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0) {
      return;
    }
    Sleep(static_cast<DWORD>(kLookNanos / 1'000'000));
  }

  int64_t ProcessCpuNanos() override {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    return Nanos(kernel) + Nanos(user);
  }

 private:
  // timeBeginPeriod and timeEndPeriod: milliseconds in, 0 (TIMERR_NOERROR) out.
  using Period = UINT(WINAPI*)(UINT millis);

  void RaiseResolution() {
    winmm_ = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (winmm_ == nullptr) return;
    // Through void(*)(), the type that stands for any function's.
    auto raise = reinterpret_cast<Period>(
        reinterpret_cast<void (*)()>(GetProcAddress(winmm_, "timeBeginPeriod")));
    auto lower = reinterpret_cast<Period>(
        reinterpret_cast<void (*)()>(GetProcAddress(winmm_, "timeEndPeriod")));
    if (raise != nullptr && lower != nullptr && raise(1) == 0) lower_ = lower;
  }

  HANDLE timer_ = nullptr;
  HMODULE winmm_ = nullptr;
  Period lower_ = nullptr;  // set once the resolution is raised, to lower it again
};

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
    lo_ = base;
    hi_ = base + nt->OptionalHeader.SizeOfImage;
    for (const ExportedFunction& f :
         ExportedFunctions(std::string_view(reinterpret_cast<const char*>(lo_), hi_ - lo_))) {
      starts_.push_back({base + f.start, IsWaitStub(f.name)});
    }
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

// What the sampler keeps of the thread in one registry slot.
struct Sampled {
  uint32_t serial = 0;  // of the thread it describes; another serial is another thread
  CpuAccount account;
  // The stack at its last charge: where the CPU time still due goes when the last round
  // finds the thread waiting (the thread that stops the profile, for one).
  int last_depth = 0;
  uintptr_t last_running[kMaxStackDepth];
};

// Stores `periods` samples of one stack into the ring.
void Store(SampleRing& ring, const uintptr_t* pcs, int depth, int64_t periods) {
  SampleRing::Slot* slot = ring.Claim();
  if (slot == nullptr) return;
  std::copy(pcs, pcs + depth, slot->pcs);
  slot->depth = depth;
  slot->extra_weight = periods - 1;
  ring.Publish(slot);
}

class Sampler {
 public:
  bool Start(SampleRing& ring) {
    ring_ = &ring;
    stop_.store(false);
    if (sampled_ == nullptr) {
      // Taken once and kept: the sampler's thread then allocates nothing from the heap that
      // the run's threads share. Fresh pages are zero: no thread seen yet.
      sampled_ = static_cast<Sampled*>(VirtualAlloc(nullptr, sizeof(Sampled) * kThreadSlots,
                                                    MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
      stubs_ = new WaitStubs;
    }
    code_.ReadHeld();
    std::promise<void> noted;
    std::future<void> ready = noted.get_future();
    noted_ = &noted;
    // A thread of the profilers' kind: the C++ library's would free its state from the
    // process's heap on this thread as it ends.
    if (!thread_.Start([](void* self) { static_cast<Sampler*>(self)->Main(); }, this)) {
      code_.Release();
      return false;
    }
    // Charges start from where each thread's CPU time stands now, not from wherever the
    // sampler happens to begin.
    ready.wait();
    return true;
  }

  void Stop() {
    if (!thread_.Joinable()) return;
    stop_.store(true);
    thread_.Join();
    // No walk reads the modules' tables any more: they may be unloaded.
    code_.Release();
  }

 private:
  void Main() {
    self_ = GetCurrentThreadId();
    SystemPace pace;
    // CPU time that the threads used before the profile started is not charged.
    Round(RoundKind::kNote);
    noted_->set_value();
    RunSamplingRounds(
        pace, stop_, [](void* self, RoundKind kind) { static_cast<Sampler*>(self)->Round(kind); },
        this);
  }

  // Charges every other thread of the process for the CPU time it used since its last
  // charge, in whole periods, to the stack it has now.
  void Round(RoundKind kind) {
    if (sampled_ == nullptr) return;
    int slots = ThreadSlotsInUse();
    for (int i = 0; i < slots; ++i) {
      ThreadLoan loan;
      if (!BorrowThread(i, &loan)) continue;
      if (loan.id != self_) Charge(i, loan, kind);
      ReturnThread(i);
    }
  }

  void Charge(int slot, const ThreadLoan& loan, RoundKind kind) {
    Sampled& t = sampled_[slot];
    if (t.serial != loan.serial) {
      // A thread that started since the last round is charged from its start.
      t.serial = loan.serial;
      t.account.Open(0);
      t.last_depth = 0;
    }
    int64_t cpu = ThreadCpuNanos(loan.handle);
    if (cpu < 0) return;
    if (kind == RoundKind::kNote) {
      t.account.Open(cpu);
      return;
    }
    int64_t periods = t.account.Due(cpu);
    if (periods <= 0) return;
    uintptr_t pcs[kMaxStackDepth];
    int depth = SuspendedStack(slot, loan, code_, copy_, pcs, kMaxStackDepth);
    if (depth < 0) return;
    bool running = depth > 0 && !stubs_->Contains(pcs[0]);
    if (!ChargesNow(kind, running, t.last_depth > 0)) return;
    t.account.TakeDue(cpu);
    if (!running) {
      Store(*ring_, t.last_running, t.last_depth, periods);
      return;
    }
    std::copy(pcs, pcs + depth, t.last_running);
    t.last_depth = depth;
    Store(*ring_, pcs, depth, periods);
  }

  SampleRing* ring_ = nullptr;
  CodeModules code_;  // read at each start, released at each stop
  alignas(16) uint8_t copy_[kStackCopyBytes];
  Sampled* sampled_ = nullptr;        // one per registry slot
  const WaitStubs* stubs_ = nullptr;  // read once, kept for good
  DWORD self_ = 0;
  ProfilerThread thread_;
  std::promise<void>* noted_ = nullptr;  // Start's, until the thread has noted the times
  std::atomic<bool> stop_{false};
};

Sampler& TheSampler() {
  static auto* sampler = new Sampler;  // never destroyed: like the ring it fills
  return *sampler;
}

}  // namespace

bool StartCpuSampling(SampleRing& ring) { return TheSampler().Start(ring); }

void StopCpuSampling() { TheSampler().Stop(); }

// Each round of the sampling thread looks at every thread: none is missed.
void NudgeUnsampledThreads() {}

}  // namespace platform::internal
