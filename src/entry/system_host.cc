/*
 * Implements the harness's host interface by forwarding to the platform layer. SystemHost hands
 * out one shared ProcessHost, which owns the ProcessTraceMarks that Trace returns. Neither class
 * keeps any other state, so settings such as the CPU count or the file access hook live in the
 * platform layer and not in the host object.
 */
#include "entry/system_host.h"

#include "platform/cpus.h"
#include "platform/process.h"
#include "platform/profiles.h"
#include "platform/tracer.h"

namespace entry {
namespace {

using harness::Host;
using harness::TraceMarks;

class ProcessTraceMarks : public TraceMarks {
 public:
  bool Enabled() override { return platform::TraceEnabled(); }
  int64_t ClockNanos() override { return platform::TraceClockNanos(); }
  void NameThread(std::string_view name) override { platform::TraceThreadName(name); }
  void BeginSlice(std::string_view name) override { platform::TraceBeginSlice(name); }
  void EndSlice() override { platform::TraceEndSlice(); }
  void Instant(std::string_view name) override { platform::TraceInstant(name); }
  void Counter(std::string_view name, int64_t value) override {
    platform::TraceCounter(name, value);
  }
  void CompleteSlice(std::string_view name, int64_t start_nanos, int64_t end_nanos) override {
    platform::TraceCompleteSlice(name, start_nanos, end_nanos);
  }
};

class ProcessHost : public Host {
 public:
  platform::Console& Console() override { return platform::ProcessConsole(); }
  int64_t NowNanos() override { return platform::SystemClock().NowNanos(); }
  // The task arrives by value and is moved on, so its captures are not copied again here.
  std::unique_ptr<platform::Timer> ArmTimer(int64_t nanos, std::function<void()> task) override {
    return platform::SystemClock().ArmTimer(nanos, std::move(task));
  }
  int64_t CpuCount() override { return platform::CpuCount(); }
  void SetCpuCount(int64_t n) override { platform::SetCpuCount(n); }
  platform::CreateResult CreateFile(const std::string& name) override {
    return platform::CreateFile(name);
  }
  char PathSeparator() override { return platform::kPathSeparator; }
  void SetFileAccessHook(platform::FileAccessHook* hook) override {
    platform::SetFileAccessHook(hook);
  }
  base::Error BeginTrace(base::Writer& out) override { return platform::BeginTrace(out); }
  void EndTrace() override { platform::EndTrace(); }
  TraceMarks& Trace() override { return trace_; }
  void SetAllocationSampleRate(int64_t bytes) override { platform::SetAllocationSampleRate(bytes); }
  void SetBlockingSampleRate(int64_t rate) override { platform::SetBlockingSampleRate(rate); }
  void SetContentionSampleFraction(int64_t fraction) override {
    platform::SetContentionSampleFraction(fraction);
  }
  int64_t SampledHeapInUse() override { return platform::SampledHeapFigures().inuse_bytes; }
  void ReturnFreeMemory() override { platform::ReturnFreeMemory(); }
  void EndFromAlarm(int status) override { platform::ExitNow(status); }
  void FatalFromAlarm(std::string_view message) override {
    // Must come before Fatal, which does not return: set afterwards, it would never take effect
    // and the report would lack the other threads' stacks.
    platform::SetFatalReportAllThreads();
    platform::Fatal(message);
  }

 private:
  // Trace returns this by reference, so it must live as long as the host.
  ProcessTraceMarks trace_;
};

}  // namespace

Host& SystemHost() {
  // Built once on the first call, even if several threads arrive together; every caller shares
  // this object, and references to it stay usable throughout the run.
  static ProcessHost host;
  return host;
}

}  // namespace entry
