/*
 * Connects the harness to the running process by forwarding every Host operation to the platform
 * layer. The adapter has no fields, so whatever state these calls change lives below it.
 * SystemHost hands out the one instance.
 */
#include "harness/api/host.h"
#include "platform/cpus.h"
#include "platform/process.h"
#include "platform/profiles.h"
#include "platform/tracer.h"

namespace harness {
namespace {

class ProcessHost : public Host {
 public:
  platform::Console& Console() override { return platform::ProcessConsole(); }
  int64_t NowNanos() override { return platform::SystemClock().NowNanos(); }
  std::unique_ptr<platform::Timer> ArmTimer(int64_t nanos, std::function<void()> task) override {
    return platform::SystemClock().ArmTimer(nanos, std::move(task));
  }
  int64_t CpuCount() override { return platform::CpuCount(); }
  void SetCpuCount(int64_t n) override { platform::SetCpuCount(n); }
  platform::CreateResult CreateFile(const std::string& name) override {
    return platform::CreateFile(name);
  }
  void SetFileAccessHook(platform::FileAccessHook* hook) override {
    platform::SetFileAccessHook(hook);
  }
  base::Error BeginTrace(base::Writer& out) override { return platform::BeginTrace(out); }
  void EndTrace() override { platform::EndTrace(); }
  void SetAllocationSampleRate(int64_t bytes) override { platform::SetAllocationSampleRate(bytes); }
  void SetBlockingSampleRate(int64_t rate) override { platform::SetBlockingSampleRate(rate); }
  void SetContentionSampleFraction(int64_t fraction) override {
    platform::SetContentionSampleFraction(fraction);
  }
  void ReturnFreeMemory() override { platform::ReturnFreeMemory(); }
  void EndFromAlarm(int status) override { platform::ExitNow(status); }
  void FatalFromAlarm(std::string_view message) override {
    // The setting comes first because Fatal makes the report that it governs.
    platform::SetFatalReportAllThreads();
    platform::Fatal(message);
  }
};

}  // namespace

Host& SystemHost() {
  // Built on the first call, which C++ makes thread-safe, so it can also be used while other
  // statics are being initialised. Callers borrow the object and must not delete it.
  static ProcessHost host;
  return host;
}

}  // namespace harness
