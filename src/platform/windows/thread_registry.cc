#include "platform/windows/thread_registry.h"

#include <atomic>

namespace platform::internal {
namespace {

// A slot's word: its phase in the low two bits, the readers holding a loan of it above.
enum Phase : uint32_t { kFree = 0, kFilling = 1, kLive = 2, kEnded = 3 };
constexpr uint32_t kPhaseMask = 3;
constexpr uint32_t kOneLoan = 4;

struct Slot {
  std::atomic<uint32_t> word{0};
  DWORD id = 0;
  HANDLE handle = nullptr;
  uint32_t serial = 0;
  const NT_TIB* tib = nullptr;
};

// Zero at rest, so the table lies in .bss and costs a run only the pages its threads touch.
constinit Slot g_slots[kThreadSlots];
constinit std::atomic<int> g_slots_in_use{0};
constinit std::atomic<uint32_t> g_next_serial{0};

void Release(Slot& slot) {
  CloseHandle(slot.handle);
  slot.handle = nullptr;
  slot.id = 0;
  slot.word.store(kFree, std::memory_order_release);
}

// The calling thread's own handle, which stays valid after the thread has ended, unlike the
// pseudo-handle that names "the calling thread" wherever it is used.
HANDLE OwnHandle() {
  HANDLE handle = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle,
                       THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                       0)) {
    return nullptr;
  }
  return handle;
}

// The calling thread's information block, whose address the block keeps at 0x30 of the gs
// segment. NtCurrentTeb reads the same word, but GCC takes that read for one outside an
// empty array and warns.
const NT_TIB* OwnTib() {
  const NT_TIB* tib;
  asm("movq %%gs:0x30, %0" : "=r"(tib));
  return tib;
}

void RecordStart() {
  HANDLE handle = OwnHandle();
  if (handle == nullptr) return;
  for (int i = 0; i < kThreadSlots; ++i) {
    Slot& slot = g_slots[i];
    uint32_t free = kFree;
    if (!slot.word.compare_exchange_strong(free, kFilling, std::memory_order_acquire)) continue;
    slot.id = GetCurrentThreadId();
    slot.handle = handle;
    slot.tib = OwnTib();
    slot.serial = g_next_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    int in_use = g_slots_in_use.load(std::memory_order_relaxed);
    while (in_use <= i &&
           !g_slots_in_use.compare_exchange_weak(in_use, i + 1, std::memory_order_relaxed)) {
    }
    slot.word.store(kLive, std::memory_order_release);
    return;
  }
  CloseHandle(handle);
}

void RecordEnd() {
  DWORD self = GetCurrentThreadId();
  int in_use = g_slots_in_use.load(std::memory_order_acquire);
  for (int i = 0; i < in_use; ++i) {
    Slot& slot = g_slots[i];
    uint32_t word = slot.word.load(std::memory_order_acquire);
    // Only the thread itself ends its slot, so a live slot with its id stays so meanwhile.
    if ((word & kPhaseMask) != kLive || slot.id != self) continue;
    while (!slot.word.compare_exchange_weak(word, (word & ~kPhaseMask) | kEnded,
                                            std::memory_order_acq_rel)) {
    }
    if ((word & ~kPhaseMask) == 0) Release(slot);
    return;
  }
}

void NTAPI OnThreadEvent(void*, DWORD reason, void*) {
  // The callback runs before the C runtime's start-up on the first thread, and on every
  // other thread before its entry: what it calls must not need the runtime.
  if (reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH) {
    RecordStart();
  } else if (reason == DLL_THREAD_DETACH) {
    RecordEnd();
  } else if (reason == DLL_PROCESS_DETACH) {
    OnProcessDetach();
  }
}

}  // namespace

int ThreadSlotsInUse() { return g_slots_in_use.load(std::memory_order_acquire); }

bool BorrowThread(int slot, ThreadLoan* loan) {
  Slot& s = g_slots[slot];
  uint32_t word = s.word.load(std::memory_order_acquire);
  do {
    if ((word & kPhaseMask) != kLive) return false;
  } while (!s.word.compare_exchange_weak(word, word + kOneLoan, std::memory_order_acquire));
  loan->id = s.id;
  loan->handle = s.handle;
  loan->serial = s.serial;
  loan->tib = s.tib;
  return true;
}

void ReturnThread(int slot) {
  Slot& s = g_slots[slot];
  uint32_t before = s.word.fetch_sub(kOneLoan, std::memory_order_acq_rel);
  if (before == kOneLoan + kEnded) Release(s);
}

bool ThreadStillLive(int slot) {
  return (g_slots[slot].word.load(std::memory_order_acquire) & kPhaseMask) == kLive;
}

}  // namespace platform::internal

// The system calls every entry of the image's TLS callback list (the sections .CRT$XLA to
// .CRT$XLZ, in name order, which the C runtime's TLS directory spans) at each thread's start
// and end.
extern "C" __attribute__((section(".CRT$XLT"), used))
const PIMAGE_TLS_CALLBACK tarn_thread_event_callback = platform::internal::OnThreadEvent;
