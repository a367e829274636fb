// The closing steps over fakes: what each ends, how each failure is reported, and that
// the closing runs once however many callers enter it at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "profiles/steps_fixture.h"

namespace harness::profiles {
namespace {

// The output directory is never created, so Prepare stops at the CPU profile file and none of the
// later steps, such as tracing, the test log or the guard, is started. Close must then cope with
// settings that name things which were not begun.
TEST_F(StepsTest, ClosingAfterAnEarlyStopPassesOverTheLog) {
  settings_.outputdir = In("missing");
  settings_.cpuprofile = "cpu.prof";
  settings_.trace = "trace.json";
  settings_.testlogfile = In("log.txt");
  settings_.paniconexit0 = true;
  // The stop is not visible in the outcome: a profile file that cannot be opened is reported on
  // the error stream, and Prepare still returns nullopt.
  EXPECT_EQ(Steps().Prepare(), std::nullopt);
  // Taking the journal empties it, and the error text is cleared too, so the checks below see what
  // Close does and nothing from Prepare.
  journal_.Take();
  err_.Clear();
  EXPECT_EQ(Steps().Close(), std::nullopt);
  // Ending a CPU profile or a tracer that never began is the provider's and platform's
  // no-op; the steps still ask. The guard was never switched on, yet is switched off.
  EXPECT_EQ(journal_.Take(), (Entries{"end cpu profile", "end trace", "guard off"}));
  EXPECT_EQ(err_.text(), "");
}

// A failure in the closing steps: the message, status 2, and the whole journal of Close.
struct CloseFailure {
  const char* label;
  // This is a plain function pointer, so the lambdas can capture nothing and cannot reach the
  // test's directory. They write "DIR" instead, which the loop below expands.
  void (*adjust)(flags::Settings&, FakeProvider&, FakePlatform&);
  const char* want_err;
  std::vector<const char*> want;
};

TEST_F(StepsTest, ClosingFailures) {
  // The cases follow the order of the closing steps: test log, allocation, blocking, contention.
  // Most also name a file for a later step, whose absence from the expected journal shows that
  // Close stopped.
  const CloseFailure cases[] = {
      {"the test log cannot be written",
       [](flags::Settings& s, FakeProvider& d, FakePlatform&) {
         s.testlogfile = "DIR/log.txt";
         s.cpuprofile = "DIR/cpu.prof";
         s.memprofile = "DIR/mem.prof";
         // After this failure the journal holds no "close" for the log file and no "end cpu
         // profile", although both had been opened or begun.
         d.end_log_error = "write DIR/log.txt: No space left on device";
       },
       "testing: can't write DIR/log.txt: write DIR/log.txt: No space left on device\n",
       {"end test log"}},
      {"the test log cannot be closed",
       [](flags::Settings& s, FakeProvider&, FakePlatform& p) {
         s.testlogfile = "DIR/log.txt";
         s.cpuprofile = "DIR/cpu.prof";
         // The key must equal the name given to CreateFile. The fake file journals its close and
         // really closes before it returns this text, so "close DIR/log.txt" is still expected.
         p.close_errors["DIR/log.txt"] = "close DIR/log.txt: Input/output error";
       },
       "testing: can't write DIR/log.txt: close DIR/log.txt: Input/output error\n",
       {"end test log", "close DIR/log.txt"}},
      {"the allocation profile cannot be created",
       [](flags::Settings& s, FakeProvider&, FakePlatform&) {
         // Prepare does not open the allocation profile, so the missing directory goes unnoticed
         // until Close tries to create the file.
         s.outputdir = "DIR/missing";
         s.memprofile = "mem.prof";
         s.blockprofile = "b.prof";
       },
       "testing: open DIR/missing/mem.prof: No such file or directory\n",
       {"create DIR/missing/mem.prof"}},
      {"the allocation profile cannot be written: the message names the setting",
       [](flags::Settings& s, FakeProvider& d, FakePlatform&) {
         s.outputdir = "DIR";
         s.memprofile = "mem.prof";
         s.mutexprofile = "m.prof";
         d.profile_errors["allocs"] = "write DIR/mem.prof: No space left on device";
       },
       "testing: can't write mem.prof: write DIR/mem.prof: No space left on device\n",
       {"create DIR/mem.prof", "return free memory", "write profile allocs debug 0"}},
      {"the blocking profile cannot be created",
       [](flags::Settings& s, FakeProvider&, FakePlatform&) {
         s.outputdir = "DIR";
         // The name is joined to the output directory first, giving DIR/missing/b.prof, and it is
         // the joined path that the message shows.
         s.blockprofile = "missing/b.prof";
         s.mutexprofile = "m.prof";
       },
       "testing: open DIR/missing/b.prof: No such file or directory\n",
       {"create DIR/missing/b.prof"}},
      {"the contention profile cannot be written",
       [](flags::Settings& s, FakeProvider& d, FakePlatform&) {
         s.outputdir = "DIR";
         s.mutexprofile = "m.prof";
         // The key is the profile's name as the provider knows it, not a file name, so only the
         // value may contain "DIR".
         d.profile_errors["mutex"] = "unknown profile mutex";
       },
       "testing: can't write m.prof: unknown profile mutex\n",
       {"create DIR/m.prof", "write profile mutex debug 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Settings, provider and platform are new for each case so that no injected error carries
    // over. The journal is the fixture's and is shared, so it has to be emptied in every round.
    flags::Settings settings;
    FakeProvider provider(journal_);
    FakePlatform platform(journal_);
    base::StringStream& err = platform.err;
    c.adjust(settings, provider, platform);
    // With the guard requested everywhere, a missing "guard off" in the expected journal proves
    // that the guard step was not reached.
    settings.paniconexit0 = true;
    // The block and mutex profile names are not expanded here, so cases must give them without
    // "DIR".
    for (std::string* text :
         {&settings.outputdir, &settings.cpuprofile, &settings.memprofile, &settings.testlogfile}) {
      *text = ExpandDir(*text, dir_);
    }
    // Map keys cannot be changed in place, so the expanded names go into a new map. This has to
    // happen before Prepare, because the fake looks up a file's close error at the moment it
    // creates the file.
    std::map<std::string, std::string> close_errors;
    for (const auto& [name, error] : platform.close_errors) {
      close_errors[ExpandDir(name, dir_)] = ExpandDir(error, dir_);
    }
    platform.close_errors = close_errors;
    provider.end_log_error = ExpandDir(provider.end_log_error, dir_);
    for (auto& [name, error] : provider.profile_errors) error = ExpandDir(error, dir_);

    ProfileSteps steps(settings, provider, platform, '/');
    ASSERT_EQ(steps.Prepare(), std::nullopt);
    journal_.Take();
    EXPECT_EQ(steps.Close(), kStatusFailure);
    EXPECT_EQ(err.text(), ExpandDir(c.want_err, dir_));
    // The process ends at once: no later step runs and the guard stays as it was.
    Entries want;
    for (const char* entry : c.want) want.push_back(ExpandDir(entry, dir_));
    EXPECT_EQ(journal_.Take(), want);
  }
}

// One thread is held inside Close while another enters it. The second must neither repeat the
// profile part nor return before it is finished.
TEST_F(StepsTest, ASecondEntryWaitsAndSkipsTheProfilePart) {
  settings_.testlogfile = In("log.txt");
  settings_.memprofile = In("mem.prof");
  settings_.paniconexit0 = true;

  std::mutex mu;
  std::condition_variable cv;
  bool first_inside = false;
  bool release = false;
  // The callback runs in the middle of the first Close. Waiting on cv gives up mu, so the main
  // thread can see first_inside and later set release.
  provider_.on_end_test_log = [&] {
    std::unique_lock<std::mutex> lock(mu);
    first_inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  // Steps() creates its object on first use without a lock, so this call on the main thread must
  // come before any thread calls it.
  ASSERT_EQ(Steps().Prepare(), std::nullopt);
  journal_.Take();

  std::atomic<bool> second_returned{false};
  // Both start at 0, which differs from nullopt, so the checks at the end can pass only if each
  // Close has returned nullopt.
  EarlyEnd first_outcome = 0, second_outcome = 0;
  std::thread first([&] { first_outcome = Steps().Close(); });
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return first_inside; });
  }
  // The first entry holds the marker inside the profile part; the second must wait for it.
  std::thread second([&] {
    second_outcome = Steps().Close();
    second_returned = true;
    EXPECT_TRUE(std::filesystem::exists(In("mem.prof")))
        << "the second entry returned before the profile part finished";
  });
  // The pause gives the second entry time to return too early. A correct second entry cannot
  // return here however long the pause, since release is still false.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_returned);
  {
    // Changing the flag under mu keeps the change from falling between the waiter's test of it and
    // its sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  // The outcomes are not atomic, so both threads must be joined before they are read.
  first.join();
  second.join();

  EXPECT_EQ(first_outcome, std::nullopt);
  EXPECT_EQ(second_outcome, std::nullopt);
  EXPECT_EQ(journal_.Count("end test log"), 1);
  EXPECT_EQ(journal_.Count("write profile allocs debug 0"), 1);
  EXPECT_EQ(journal_.Count("guard off"), 2) << "every entry switches the guard off";
  EXPECT_EQ(ReadAll(In("log.txt")), "# test log\n");
  EXPECT_EQ(err_.text(), "");
}

TEST_F(StepsTest, ManyConcurrentEntriesRunTheProfilePartOnce) {
  settings_.testlogfile = In("log.txt");
  settings_.memprofile = In("mem.prof");
  settings_.blockprofile = In("block.prof");
  settings_.paniconexit0 = true;
  ASSERT_EQ(Steps().Prepare(), std::nullopt);
  journal_.Take();

  constexpr int kEntries = 8;
  // Each thread counts itself in and then spins until all eight have arrived, so the calls to
  // Close start as close together as possible.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kEntries; ++i) {
    threads.emplace_back([&] {
      ++ready;
      while (ready < kEntries) std::this_thread::yield();
      EXPECT_EQ(Steps().Close(), std::nullopt);
    });
  }
  for (auto& thread : threads) thread.join();

  Entries entries = journal_.Take();
  Entries profile_part(entries.begin(), entries.end());
  // Every entry switches the guard off, so those lines are removed here and counted separately.
  // What remains must be exactly one profile part, in order.
  std::erase(profile_part, "guard off");
  EXPECT_EQ(profile_part, (Entries{
                              "end test log",
                              "close " + In("log.txt"),
                              "create " + In("mem.prof"),
                              "return free memory",
                              "write profile allocs debug 0",
                              "close " + In("mem.prof"),
                              "create " + In("block.prof"),
                              "write profile block debug 0",
                              "close " + In("block.prof"),
                          }));
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "guard off"), kEntries);
}

}  // namespace
}  // namespace harness::profiles
