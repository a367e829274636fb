#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/busy_loop.h"
#include "platform/common/sample_ring.h"
#include "platform/files.h"
#include "platform/profiles.h"
#include "support/pprof_dump.h"

namespace {

using platform::internal::kCpuPeriodNanos;
using ::testing::HasSubstr;

std::string ExecutablePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

TEST(CpuProfileTest, SecondStartFailsWhileAProfileRuns) {
  pprof_test::StringWriter first, second;
  ASSERT_TRUE(platform::BeginCpuProfile(first).ok());
  base::Error error = platform::BeginCpuProfile(second);
  platform::EndCpuProfile();
  EXPECT_EQ(error.text(), "cpu profiling already in use");
  EXPECT_EQ(second.data(), "");
  pprof_test::Profile p = pprof_test::Decode(first.data());
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.sample_types, (std::vector<std::string>{"samples/count", "cpu/nanoseconds"}));

  // Once stopped, a profile can start again.
  pprof_test::StringWriter third;
  ASSERT_TRUE(platform::BeginCpuProfile(third).ok());
  platform::EndCpuProfile();
  EXPECT_EQ(pprof_test::Decode(third.data()).error, "");
}

TEST(CpuProfileTest, StopWithoutAProfileDoesNothing) {
  platform::EndCpuProfile();
  pprof_test::StringWriter out;
  ASSERT_TRUE(platform::BeginCpuProfile(out).ok());
  platform::EndCpuProfile();
  platform::EndCpuProfile();
  EXPECT_EQ(pprof_test::Decode(out.data()).error, "");
}

// Spins for 300 ms of this thread's CPU time under a profile and judges the samples
// against that time: how many periods it used, not the wall time that other work on the
// machine stretches. `before_spin` runs once the profile has begun.
template <typename BeforeSpin>
void ExpectSamplesInTheBusyLoop(BeforeSpin before_spin) {
  pprof_test::StringWriter out;
  int64_t cpu_before = busy::ThreadCpuNanos();
  ASSERT_TRUE(platform::BeginCpuProfile(out).ok());
  before_spin();
  busy::BusyLoop(300'000'000);
  platform::EndCpuProfile();
  int64_t due = (busy::ThreadCpuNanos() - cpu_before) / kCpuPeriodNanos;

  pprof_test::Profile p = pprof_test::Decode(out.data());
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.period_type, "cpu/nanoseconds");
  EXPECT_EQ(p.period, kCpuPeriodNanos);
  EXPECT_GE(p.duration_nanos, 300'000'000);
  ASSERT_FALSE(p.mappings.empty());
  EXPECT_EQ(p.mappings[0].filename, ExecutablePath());
  int64_t busy = 0;
  int64_t all = 0;
  for (const pprof_test::Sample& s : p.samples) {
    EXPECT_EQ(s.values[1], s.values[0] * p.period);
    all += s.values[0];
    // The loop's own time, with the clock readings it makes: a signal that the loop's
    // thread notices late lands where it next enters the kernel, inside such a reading.
    if (std::find(s.frames.begin(), s.frames.end(), "busy::BusyLoop(long)") != s.frames.end()) {
      busy += s.values[0];
      EXPECT_THAT(s.frames, ::testing::Contains(HasSubstr("ExpectSamplesInTheBusyLoop")));
    }
  }
  // Each sample stands for the periods its thread used since its last one, and the stop
  // charges the rest to the thread's last stack; only a thread with no sample at all would
  // lose its time, and half is a margin for a machine shared with other work.
  EXPECT_GE(busy, due / 2) << all << " samples in all for " << due << " periods of CPU time";
  EXPECT_LE(all, due + 1) << busy << " samples in the busy loop";
}

TEST(CpuProfileTest, SamplesNameTheBusyFunction) {
  ExpectSamplesInTheBusyLoop([] {});
}

// What a heavily shared machine does at times: the kernel's profiling timer raises no
// signal for the busy thread at all. Silenced here outright, the thread must still be
// sampled for the time it used.
TEST(CpuProfileTest, ABusyThreadTheTimerMissesIsSampledStill) {
  ExpectSamplesInTheBusyLoop([] {
    itimerval off{};
    ASSERT_EQ(setitimer(ITIMER_PROF, &off, nullptr), 0);
  });
}

class StatRecorder : public platform::FileAccessHook {
 public:
  void OnFileAccess(std::string_view verb, std::string_view name) override {
    std::lock_guard lock(mu_);
    seen_.emplace_back(verb, name);
  }
  std::vector<std::pair<std::string, std::string>> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> seen_;
};

TEST(CpuProfileTest, WriterQueriesTheStatusOfEachModuleFile) {
  StatRecorder recorder;
  platform::SetFileAccessHook(&recorder);
  pprof_test::StringWriter out;
  ASSERT_TRUE(platform::BeginCpuProfile(out).ok());
  platform::EndCpuProfile();
  platform::SetFileAccessHook(nullptr);
  EXPECT_THAT(recorder.seen(),
              ::testing::Contains(std::pair<std::string, std::string>("stat", ExecutablePath())));
  for (const auto& [verb, name] : recorder.seen()) {
    EXPECT_EQ(verb, "stat");
    EXPECT_THAT(name, ::testing::StartsWith("/"));
  }
}

// A stop races the drain thread's start and its drains, which go on after the stop until
// the thread sees it. Stops spread from at once to well after the thread's usual start must
// each leave one whole profile, and nothing written afterwards.
TEST(CpuProfileRaceTest, StopRacesTheWriterBeginning) {
  for (int round = 0; round < 2; ++round) {
    for (int step = 0; step < 100; ++step) {
      SCOPED_TRACE(step);
      pprof_test::StringWriter out;
      ASSERT_TRUE(platform::BeginCpuProfile(out).ok());
      // Dense near zero, where the drain thread begins, and up to 2 ms.
      auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(step * step / 5);
      while (std::chrono::steady_clock::now() < until) {
      }
      platform::EndCpuProfile();
      std::string written = out.data();
      pprof_test::Profile p = pprof_test::Decode(written);
      ASSERT_EQ(p.error, "");
      EXPECT_EQ(p.sample_types, (std::vector<std::string>{"samples/count", "cpu/nanoseconds"}));
      EXPECT_FALSE(p.mappings.empty());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      EXPECT_EQ(out.data(), written);
    }
  }
}

}  // namespace
