#include "platform/windows/allocation_sampler_slot.h"

#include <windows.h>

#include <new>

#include "platform/common/runtime_internal.h"

namespace platform::internal {

constinit std::atomic<uint32_t> g_direct_sampler_slot{kDirectSlots};

namespace {

// What an ended thread reads: in the sampler for good, so it never samples and never writes.
constinit AllocationSampler g_thread_ended{ByteSampler(), true};

// The plain slot for the reads; the fiber slot for its callback, which the system runs on
// each thread as it ends (the plain slot has none).
constinit DWORD g_read_slot = TLS_OUT_OF_INDEXES;
constinit DWORD g_end_slot = FLS_OUT_OF_INDEXES;
enum SlotState : int { kNotTaken, kTaking, kTaken, kUnavailable };
constinit std::atomic<int> g_slot_state{kNotTaken};

void NTAPI ReleaseThreadSampler(void* sampler) {
  TlsSetValue(g_read_slot, &g_thread_ended);
  RawFree(sampler);
}

// Whether the two slots are there; the first caller takes them, any other that comes
// meanwhile waits for it.
bool TakeSlots() {
  int state = g_slot_state.load(std::memory_order_acquire);
  if (state == kNotTaken &&
      g_slot_state.compare_exchange_strong(state, kTaking, std::memory_order_acquire)) {
    DWORD read_slot = TlsAlloc();
    DWORD end_slot = FlsAlloc(ReleaseThreadSampler);
    if (read_slot == TLS_OUT_OF_INDEXES || end_slot == FLS_OUT_OF_INDEXES) {
      if (read_slot != TLS_OUT_OF_INDEXES) TlsFree(read_slot);
      if (end_slot != FLS_OUT_OF_INDEXES) FlsFree(end_slot);
      g_slot_state.store(kUnavailable, std::memory_order_release);
      return false;
    }
    g_read_slot = read_slot;
    g_end_slot = end_slot;
    g_slot_state.store(kTaken, std::memory_order_release);
    if (read_slot < kDirectSlots) g_direct_sampler_slot.store(read_slot, std::memory_order_relaxed);
    return true;
  }
  while ((state = g_slot_state.load(std::memory_order_acquire)) == kTaking) SwitchToThread();
  return state == kTaken;
}

}  // namespace

AllocationSampler* ThreadAllocationSamplerSlowly() {
  // The allocating code may read the last error of a call made before the allocation.
  DWORD last_error = GetLastError();
  AllocationSampler* sampler = nullptr;
  if (TakeSlots()) {
    sampler = static_cast<AllocationSampler*>(TlsGetValue(g_read_slot));
    if (sampler == nullptr) {
      void* memory = RawAllocate(sizeof(AllocationSampler), alignof(AllocationSampler));
      if (memory != nullptr) {
        sampler = new (memory) AllocationSampler();
        TlsSetValue(g_read_slot, sampler);
        FlsSetValue(g_end_slot, sampler);
      }
    }
  }
  SetLastError(last_error);
  return sampler;
}

}  // namespace platform::internal
