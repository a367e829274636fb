#pragma once

// What the pieces of the runtime's profiling share among themselves; not for other code.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>

namespace platform::internal {

int64_t MonotonicNanos();
int64_t WallNanos();

// The encoded, gzip-compressed named profiles.
std::string EncodeAllocsProfile();
std::string EncodeBlockProfile();
std::string EncodeMutexProfile();

// Cheap checks that let the lock wrappers skip all bookkeeping while a profile is off.
bool BlockProfileOn();
bool MutexProfileOn();
// Record one event with the caller's stack, subject to the rate or fraction. The caller's
// own function is the sample's leaf frame, so the call must not be its tail call: follow
// it with KeepCallerFrame().
void RecordBlockEvent(int64_t nanos);
// `contentions`: the waits that began since the last record of this lock (possibly none,
// when waits that were counted already go on); `nanos`: the delay caused since then.
void RecordContentionEvent(int64_t contentions, int64_t nanos);

// A compiler barrier after a call keeps the call from becoming a jump that would take the
// caller's frame off the stack.
inline void KeepCallerFrame() { asm volatile("" ::: "memory"); }

// The memory underneath operator new: the system allocator, which the sampler never enters
// for its own tables either.
void* RawAllocate(size_t size, size_t alignment);
void RawFree(void* block);
// Hands memory that the allocator holds free back to the system.
void ReleaseFreeMemory();
// What the profilers' own threads count their samples in while a profile runs. On Windows a
// heap of their own: the process's heap has one lock, which a profiler's thread would
// otherwise take turns at with the run's threads, making them wait. Elsewhere operator new.
std::pmr::memory_resource& ProfilerMemory();

// Ends a CPU profile still running as the process exits: sampling has stopped when it
// returns, and nothing more is written, so that a profile the run did not end stays as the
// run left it. Waits for the end of the profile's drain thread, which a stop leaves to end
// on its own; also runs when the process exits through the C library.
void AbandonCpuProfile();
// Likewise for a trace still running: the events collected so far reach its file, the array
// left open as in a trace cut off by the end of the process, and the writer thread has
// ended. Also runs when the process exits through the C library.
void AbandonTrace();

}  // namespace platform::internal
