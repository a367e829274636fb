#include "base/run_text.h"
#include "entry/provider.h"
#include "entry/registry.h"
#include "entry/system_host.h"
#include "harness/run/harness.h"
#include "platform/process.h"

// The one place that ends the process: with the status that the run returns. Only the
// timeout alarm ends it otherwise, from its own thread.
int main(int argc, char** argv) {
  entry::SetPackagePath(std::string(base::run_text::kPackagePath));

  harness::Host& host = entry::SystemHost();
  entry::ProcessProvider provider(host);
  harness::run::Harness harness(provider, entry::BuiltInRegistry(),
                                platform::CommandLine(argc, argv), host);
  platform::Exit(harness.Run());
}
