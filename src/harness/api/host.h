#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "harness/api/trace_marks.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"

namespace harness {

// Everything the harness asks of the process around it, behind one role interface: the
// entry hands in the process's own (entry::SystemHost()), and a test replaces this one object to
// capture the streams, drive the clock, watch the files and the trace's marks, and see how
// the alarm would end the process. The harness reaches the operating system through nothing
// else: it is handed a host wherever it needs one, and never picks the process's own itself.
class Host {
 public:
  virtual ~Host() = default;

  // The standard streams; converter mode switches the error stream of this console.
  virtual platform::Console& Console() = 0;

  // Nanoseconds since 1970-01-01 00:00:00 UTC, and a one-shot timer running `task` on its
  // own thread once `nanos` have passed.
  virtual int64_t NowNanos() = 0;
  virtual std::unique_ptr<platform::Timer> ArmTimer(int64_t nanos, std::function<void()> task) = 0;

  // The process-wide CPU setting.
  virtual int64_t CpuCount() = 0;
  virtual void SetCpuCount(int64_t n) = 0;

  // Files, the separator between a directory and a name in the system's paths, and the hook
  // that hears of every open and status query.
  virtual platform::CreateResult CreateFile(const std::string& name) = 0;
  virtual char PathSeparator() = 0;
  virtual void SetFileAccessHook(platform::FileAccessHook* hook) = 0;

  // The execution tracer and the marks the run leaves in it.
  virtual base::Error BeginTrace(base::Writer& out) = 0;
  virtual void EndTrace() = 0;
  virtual TraceMarks& Trace() = 0;

  // The sampling settings of the named profiles; the heap in use in bytes, as the sampled
  // allocations estimate it; and the return of the allocator's free memory to the system.
  virtual void SetAllocationSampleRate(int64_t bytes) = 0;
  virtual void SetBlockingSampleRate(int64_t rate) = 0;
  virtual void SetContentionSampleFraction(int64_t fraction) = 0;
  virtual int64_t SampledHeapInUse() = 0;
  virtual void ReturnFreeMemory() = 0;

  // How the timeout alarm ends the process from its own thread: with `status` when its
  // closing steps failed, or with the fatal report of `message` and every thread's stack
  // (status 2). The process's own host never returns from either.
  virtual void EndFromAlarm(int status) = 0;
  virtual void FatalFromAlarm(std::string_view message) = 0;
};

}  // namespace harness
