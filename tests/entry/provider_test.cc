#include "entry/provider.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_host.h"
#include "support/pprof_dump.h"

namespace entry {
namespace {

// Each provider's test log hears the file functions of the host it was made with, the one
// its harness runs with: a second provider on another host is not left with the first one's.
TEST(ProcessProviderTest, TestLogHearsTheHostItWasMadeWith) {
  testing_support::FakeHost first_host, second_host;
  ProcessProvider first(first_host), second(second_host);
  for (auto [provider, host] : {std::pair{&first, &first_host}, {&second, &second_host}}) {
    pprof_test::StringWriter out;
    provider->BeginTestLog(out);
    ASSERT_EQ(host->connected_hooks.size(), 1u);
    host->connected_hooks[0]->OnFileAccess("open", "data.txt");
    EXPECT_TRUE(provider->EndTestLog().ok());
    EXPECT_EQ(out.data(), "# test log\nopen data.txt\n");
  }
}

}  // namespace
}  // namespace entry
