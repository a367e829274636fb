/*
 * Implements StepPlatform by forwarding each call with its arguments unchanged to the function of
 * the same name in namespace platform; the class keeps no state of its own.
 */
#include "harness/profiles/steps.h"
#include "platform/profiles.h"
#include "platform/tracer.h"

namespace harness::profiles {
namespace {

class SystemPlatform : public StepPlatform {
 public:
  platform::CreateResult CreateFile(const std::string& name) override {
    return platform::CreateFile(name);
  }
  base::Error StartTrace(base::Writer& out) override { return platform::StartTrace(out); }
  void StopTrace() override { platform::StopTrace(); }
  void SetMemProfileRate(int64_t bytes) override { platform::SetMemProfileRate(bytes); }
  void SetBlockProfileRate(int64_t rate) override { platform::SetBlockProfileRate(rate); }
  void SetMutexProfileFraction(int64_t fraction) override {
    platform::SetMutexProfileFraction(fraction);
  }
  void ForceGc() override { platform::ForceGc(); }
};

}  // namespace

StepPlatform& SystemStepPlatform() {
  // Built on the first call, which C++ makes thread-safe for a local static, and shared by all
  // callers.
  static SystemPlatform platform;
  return platform;
}

}  // namespace harness::profiles
