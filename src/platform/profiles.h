#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"

namespace platform {

// CPU profile: samples every thread 100 times per CPU-second (a SIGPROF timer on POSIX;
// the signal's handler stays installed afterwards and ignores late signals). A writer
// thread, started here, builds the table of loaded modules as it begins (querying each
// module file's status through the file functions) and, at EndCpuProfile, writes the
// whole gzip-compressed pprof profile to `out`: sample types samples/count and
// cpu/nanoseconds, period 10 ms of CPU time, functions named from the modules' symbol
// tables. A profile stopped before its writer began is written by EndCpuProfile itself,
// which then builds the table. Fails with "cpu profiling already in use" while a profile
// runs.
base::Error BeginCpuProfile(base::Writer& out);
// Returns once the complete profile is in `out` (never closed here); does nothing when no
// profile runs. A write error has no one to go to and is dropped.
void EndCpuProfile();

// Allocation sampling of every operator new of the process: on average one sampled
// allocation per `bytes` allocated (1 records every allocation, 0 none). The default is
// kDefaultAllocationSampleRate. A sampled block is in use until its operator delete.
inline constexpr int64_t kDefaultAllocationSampleRate = 524288;
void SetAllocationSampleRate(int64_t bytes);

// Blocking profile (waits in platform::Mutex, CondVar and Thread::Join): 0 records nothing,
// 1 every event, N every event of at least N ns and a shorter one with probability
// duration/N, counted as N/duration events. Starts at 0; negative values count as 0.
void SetBlockingSampleRate(int64_t rate);
// Contention profile (the waits a platform::Mutex holder caused, charged at its unlock):
// 0 records nothing, N on average one event in N, counted N times. Starts at 0.
void SetContentionSampleFraction(int64_t fraction);

// Returns freed memory to the system. The in-use figures follow every delete of a sampled
// block as it happens, so they are up to date afterwards as at any time.
void ReturnFreeMemory();

// The allocation profile's totals, as unsampled estimates: what a counter of the heap in
// use shows. Takes the sampler's lock for a copy of its table.
struct HeapFigures {
  int64_t alloc_objects = 0;
  int64_t alloc_bytes = 0;
  int64_t inuse_objects = 0;
  int64_t inuse_bytes = 0;
};
HeapFigures SampledHeapFigures();

// Writes the named profile ("allocs", "block" or "mutex") as gzip-compressed pprof with
// values scaled to unsampled estimates. Other names fail with "unknown profile NAME", and
// other levels than `debug` 0 with "profile NAME: debug level N not supported"; nothing is
// written then. A failed write returns the writer's error.
base::Error WriteNamedProfile(std::string_view name, base::Writer& out, int debug);

}  // namespace platform
