#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/busy_loop.h"
#include "platform/common/runtime_internal.h"
#include "platform/common/sample_ring.h"
#include "platform/files.h"
#include "platform/profiles.h"
#include "support/pprof_dump.h"

namespace {

// Gives the calling thread a CPU to itself until destroyed: one CPU to run on and a
// real-time policy, both of which a thread that it starts inherits. Such a thread cannot
// run before this one blocks, however the machine is loaded. held() is false where the
// system refuses the policy.
class CpuToItself {
 public:
  CpuToItself() {
    const pthread_t self = pthread_self();
    if (pthread_getaffinity_np(self, sizeof saved_cpus_, &saved_cpus_) != 0) return;
    if (pthread_getschedparam(self, &saved_policy_, &saved_param_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (pthread_setaffinity_np(self, sizeof one, &one) != 0) return;
    pinned_ = true;
    sched_param fifo{};
    fifo.sched_priority = 1;
    held_ = pthread_setschedparam(self, SCHED_FIFO, &fifo) == 0;
  }
  ~CpuToItself() {
    if (held_) pthread_setschedparam(pthread_self(), saved_policy_, &saved_param_);
    if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof saved_cpus_, &saved_cpus_);
  }
  CpuToItself(const CpuToItself&) = delete;
  CpuToItself& operator=(const CpuToItself&) = delete;

  bool held() const { return held_; }

 private:
  cpu_set_t saved_cpus_;
  int saved_policy_ = SCHED_OTHER;
  sched_param saved_param_{};
  bool pinned_ = false;
  bool held_ = false;
};

// The threads that queried files: the profile's module table is read by the thread that
// writes the profile, which must be the stopping one.
class QueryingThreads : public platform::FileAccessHook {
 public:
  void OnFileAccess(std::string_view, std::string_view) override {
    std::lock_guard lock(mu_);
    threads_.push_back(std::this_thread::get_id());
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }

 private:
  std::mutex mu_;
  std::vector<std::thread::id> threads_;
};

// A profile stopped before its drain thread ever ran is written by the stop, and the
// samples taken until then are in it: the stop drains the ring that the thread never did.
TEST(CpuProfileRaceTest, AProfileStoppedBeforeItsWriterRanKeepsItsSamples) {
  QueryingThreads queries;
  pprof_test::StringWriter out;
  int64_t due = 0;
  bool held = false;
  platform::SetFileAccessHook(&queries);
  {
    CpuToItself cpu;
    held = cpu.held();
    if (held) {
      const int64_t cpu_before = busy::ThreadCpuNanos();
      if (platform::BeginCpuProfile(out).ok()) {
        busy::BusyLoop(200'000'000);
        platform::EndCpuProfile();
      }
      due = (busy::ThreadCpuNanos() - cpu_before) / platform::internal::kCpuPeriodNanos;
    }
  }
  platform::SetFileAccessHook(nullptr);
  if (!held) GTEST_SKIP() << "no real-time policy here: the drain thread cannot be held back";

  const std::vector<std::thread::id> threads = queries.threads();
  ASSERT_FALSE(threads.empty()) << "no profile was written";
  for (std::thread::id id : threads) {
    ASSERT_EQ(id, std::this_thread::get_id())
        << "the profile was written by another thread than the stopping one";
  }
  pprof_test::Profile p = pprof_test::Decode(out.data());
  ASSERT_EQ(p.error, "");
  int64_t samples = 0;
  for (const pprof_test::Sample& s : p.samples) samples += s.values[0];
  // As in the busy-function test: the time after the last sample goes uncounted.
  EXPECT_GE(samples, due / 2) << "for " << due << " periods of CPU time";
  EXPECT_GT(samples, 0);
}

// The process's threads, as the kernel lists them.
int ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int n = 0;
  while (const dirent* e = readdir(tasks)) n += e->d_name[0] != '.';
  closedir(tasks);
  return n;
}

// A stop leaves the drain thread to end on its own; what the process's end runs must wait
// for it, or a thread of the profile's would still be there as the process ends. Held off
// its CPU, the drain thread cannot have ended by itself before that wait.
TEST(CpuProfileRaceTest, TheProcessEndWaitsForTheDrainThreadAStopLeft) {
  platform::internal::AbandonCpuProfile();  // an earlier test's thread, if any
  const int before = ThreadCount();
  pprof_test::StringWriter out;
  int after_stop = 0;
  int after_end = 0;
  bool held = false;
  {
    CpuToItself cpu;
    held = cpu.held();
    if (held && platform::BeginCpuProfile(out).ok()) {
      platform::EndCpuProfile();
      after_stop = ThreadCount();
      platform::internal::AbandonCpuProfile();
      after_end = ThreadCount();
    }
  }
  if (!held) GTEST_SKIP() << "no real-time policy here: the drain thread cannot be held back";
  // A sanitizer's runtime may start a thread of its own beside the first one started, and
  // keep it: the drain thread is the one that must be gone.
  EXPECT_GT(after_stop, before) << "no drain thread was started";
  EXPECT_EQ(after_end, after_stop - 1) << "the drain thread was still there";
}

}  // namespace
