// The CPU profiler's sampler: one thread, paced by the process's CPU time, charges each
// other thread one sample per 10 ms of CPU time it used since the last round, and stores
// the sample into the ring. To take a thread's stack it suspends the thread, reads its
// registers, walks its stack with the unwind tables and resumes it. While a thread is
// suspended the sampler allocates, locks and prints nothing: the suspended thread may hold
// the heap's lock or any other.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/common/pe_exports.h"
#include "platform/common/sample_ring.h"
#include "platform/stack.h"
#include "platform/windows/threads.h"
#include "platform/windows/unwind.h"

namespace platform::internal {
namespace {

constexpr int64_t kPeriodNanos = kCpuPeriodNanos;
// How often the sampler looks at the process's CPU time.
constexpr DWORD kPollMillis = 2;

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

struct Sampled {
  HANDLE handle = nullptr;
  int64_t cpu_charged = 0;  // CPU time up to which the thread has been charged
  // The stack at its last charge: where the CPU time still due goes when the last round
  // finds the thread waiting (the thread that stops the profile, for one).
  std::vector<uintptr_t> last_running;
  bool seen = false;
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
  void Start(SampleRing& ring) {
    ring_ = &ring;
    stop_.store(false);
    std::promise<void> noted;
    std::future<void> ready = noted.get_future();
    thread_ = std::thread([this, &noted] { Main(noted); });
    // Charges start from where each thread's CPU time stands now, not from wherever the
    // sampler happens to begin.
    ready.wait();
  }

  void Stop() {
    stop_.store(true);
    thread_.join();
  }

 private:
  void Main(std::promise<void>& noted) {
    static const WaitStubs stubs;
    std::unordered_map<DWORD, Sampled> threads;
    int64_t last_round = ProcessCpuNanos();
    // CPU time that the threads used before the profile started is not charged.
    Round(threads, stubs, kNote);
    noted.set_value();
    while (!stop_.load()) {
      Sleep(kPollMillis);
      int64_t now = ProcessCpuNanos();
      if (now - last_round < kPeriodNanos) continue;
      last_round = now;
      Round(threads, stubs, kCharge);
    }
    Round(threads, stubs, kLast);
    for (auto& [id, t] : threads) CloseHandle(t.handle);
  }

  // Charges every other thread of the process for the CPU time it used since its last
  // charge, in whole periods, to the stack it has now. kNote only notes where each thread's
  // CPU time stands; kLast charges a waiting thread too, to where it last ran.
  enum RoundKind { kNote, kCharge, kLast };
  void Round(std::unordered_map<DWORD, Sampled>& threads, const WaitStubs& stubs, RoundKind kind) {
    for (auto& [id, t] : threads) t.seen = false;
    for (DWORD id : OtherThreadIds()) {
      Sampled& t = threads[id];
      t.seen = true;
      if (t.handle == nullptr) {
        t.handle = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION,
                              FALSE, id);
      }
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
        Store(*ring_, t.last_running.data(), static_cast<int>(t.last_running.size()), periods);
        continue;
      }
      t.cpu_charged += periods * kPeriodNanos;
      t.last_running.assign(pcs, pcs + depth);
      Store(*ring_, pcs, depth, periods);
    }
  }

  SampleRing* ring_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

Sampler& TheSampler() {
  static auto* sampler = new Sampler;  // never destroyed: like the ring it fills
  return *sampler;
}

}  // namespace

void StartCpuSampling(SampleRing& ring) { TheSampler().Start(ring); }

void StopCpuSampling() { TheSampler().Stop(); }

}  // namespace platform::internal
