#include "entry/provider.h"
#include "entry/registry.h"
#include "harness/run/harness.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  entry::SetPackagePath(entry::kPackagePath);

  entry::Provider provider;
  harness::run::Harness harness(
      provider, entry::BuiltInRegistry(),
      {&platform::ProcessConsole(), &platform::SystemClock(), platform::CommandLine(argc, argv)});
  platform::Exit(harness.Run());
}
