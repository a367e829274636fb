#include "harness/profiles/steps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/api/status.h"
#include "support/fake_host.h"

namespace harness::profiles {
namespace {

// Every call that the steps make, in order, across the fake provider, the fake platform and
// the files they create.
class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> lock(mu_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(entries_, {});
  }
  int Count(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(std::count(entries_.begin(), entries_.end(), entry));
  }

 private:
  std::mutex mu_;
  std::vector<std::string> entries_;
};

// A real file whose close is journaled, and whose close can be made to fail.
class JournaledFile : public platform::File {
 public:
  JournaledFile(std::unique_ptr<platform::File> file, std::string name, Journal& journal,
                std::string close_error)
      : file_(std::move(file)),
        name_(std::move(name)),
        journal_(journal),
        close_error_(std::move(close_error)) {}

  base::Error Write(std::string_view bytes) override { return file_->Write(bytes); }
  base::Error Close() override {
    journal_.Add("close " + name_);
    base::Error error = file_->Close();
    if (!close_error_.empty()) return base::Error::Of(close_error_);
    return error;
  }

 private:
  std::unique_ptr<platform::File> file_;
  std::string name_;
  Journal& journal_;
  std::string close_error_;
};

// The host with every call of the steps journaled, and files whose close is journaled.
class FakePlatform : public testing_support::FakeHost {
 public:
  explicit FakePlatform(Journal& journal) : journal_(journal) {}

  platform::CreateResult CreateFile(const std::string& name) override {
    journal_.Add("create " + name);
    platform::CreateResult created = platform::CreateFile(name);
    if (created.error.ok()) {
      created.value = std::make_unique<JournaledFile>(std::move(created.value), name, journal_,
                                                      close_errors[name]);
    }
    return created;
  }
  base::Error StartTrace(base::Writer& out) override {
    journal_.Add("start trace");
    if (!trace_error.empty()) return base::Error::Of(trace_error);
    return out.Write("[trace]");
  }
  void StopTrace() override { journal_.Add("stop trace"); }
  void SetAllocationSampleRate(int64_t bytes) override {
    journal_.Add("mem rate " + std::to_string(bytes));
  }
  void SetBlockingSampleRate(int64_t rate) override {
    journal_.Add("block rate " + std::to_string(rate));
  }
  void SetContentionSampleFraction(int64_t fraction) override {
    journal_.Add("mutex fraction " + std::to_string(fraction));
  }
  void ForceGc() override { journal_.Add("gc"); }

  std::string trace_error;
  std::map<std::string, std::string> close_errors;

 private:
  Journal& journal_;
};

class FakeDeps : public Deps {
 public:
  explicit FakeDeps(Journal& journal) : journal_(journal) {}

  std::string ImportPath() override { return "example/pkg"; }
  base::Result<bool> MatchString(std::string_view, std::string_view) override { return {}; }
  base::Error StartCpuProfile(base::Writer& out) override {
    journal_.Add("start cpu profile");
    if (!cpu_error.empty()) return base::Error::Of(cpu_error);
    cpu_out_ = &out;
    return base::Error();
  }
  void StopCpuProfile() override {
    journal_.Add("stop cpu profile");
    if (cpu_out_ != nullptr) (void)cpu_out_->Write("cpu profile");
    cpu_out_ = nullptr;
  }
  base::Error WriteProfileTo(std::string_view name, base::Writer& out, int debug) override {
    journal_.Add("write profile " + std::string(name) + " debug " + std::to_string(debug));
    if (auto it = profile_errors.find(std::string(name)); it != profile_errors.end()) {
      return base::Error::Of(it->second);
    }
    return out.Write(std::string(name) + " profile");
  }
  void StartTestLog(base::Writer& out) override {
    journal_.Add("start test log");
    log_out_ = &out;
  }
  base::Error StopTestLog() override {
    if (on_stop_test_log) on_stop_test_log();
    journal_.Add("stop test log");
    base::Error written = log_out_->Write("# test log\n");
    if (!stop_log_error.empty()) return base::Error::Of(stop_log_error);
    return written;
  }
  void SetPanicOnExit0(bool on) override { journal_.Add(on ? "guard on" : "guard off"); }
  CoverageSetup InitCoverage() override { return {}; }

  std::string cpu_error;
  std::string stop_log_error;
  std::map<std::string, std::string> profile_errors;
  std::function<void()> on_stop_test_log;

 private:
  Journal& journal_;
  base::Writer* cpu_out_ = nullptr;
  base::Writer* log_out_ = nullptr;
};

std::string ReadAll(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) text.append(chunk, n);
  std::fclose(f);
  return text;
}

class StepsTest : public ::testing::Test {
 protected:
  StepsTest() {
    char dir_template[] = "/tmp/profile_steps_XXXXXX";
    dir_ = mkdtemp(dir_template);
  }
  ~StepsTest() override { std::filesystem::remove_all(dir_); }

  std::string In(const std::string& name) const { return dir_ + "/" + name; }

  // The steps over the fakes, created after a test has adjusted settings_.
  ProfileSteps& Steps() {
    if (!steps_) steps_ = std::make_unique<ProfileSteps>(settings_, deps_, platform_, '/');
    return *steps_;
  }

  std::string dir_;
  flags::Settings settings_;
  Journal journal_;
  FakeDeps deps_{journal_};
  FakePlatform platform_{journal_};
  base::StringStream& err_ = platform_.err;
  std::unique_ptr<ProfileSteps> steps_;
};

using Entries = std::vector<std::string>;

TEST_F(StepsTest, NothingRequestedDoesNothing) {
  EXPECT_EQ(Steps().Prepare(), std::nullopt);
  EXPECT_EQ(Steps().Close(), std::nullopt);
  EXPECT_EQ(journal_.Take(), Entries{});
  EXPECT_EQ(err_.text(), "");
}

TEST_F(StepsTest, EverythingRequestedRunsInOrder) {
  settings_.outputdir = dir_;
  settings_.memprofilerate = 1;
  settings_.cpuprofile = "cpu.prof";
  settings_.trace = "trace.json";
  settings_.blockprofile = "block.prof";
  settings_.blockprofilerate = 0;
  settings_.mutexprofile = "mutex.prof";
  settings_.mutexprofilefraction = 7;
  settings_.memprofile = "mem.prof";
  settings_.testlogfile = In("log.txt");
  settings_.paniconexit0 = true;

  EXPECT_EQ(Steps().Prepare(), std::nullopt);
  EXPECT_EQ(journal_.Take(), (Entries{
                                 "mem rate 1",
                                 "create " + In("cpu.prof"),
                                 "start cpu profile",
                                 "create " + In("trace.json"),
                                 "start trace",
                                 "block rate 0",
                                 "mutex fraction 7",
                                 "create " + In("log.txt"),
                                 "start test log",
                                 "guard on",
                             }));

  EXPECT_EQ(Steps().Close(), std::nullopt);
  EXPECT_EQ(journal_.Take(), (Entries{
                                 "stop test log",
                                 "close " + In("log.txt"),
                                 "stop cpu profile",
                                 "stop trace",
                                 "create " + In("mem.prof"),
                                 "gc",
                                 "write profile allocs debug 0",
                                 "close " + In("mem.prof"),
                                 "create " + In("block.prof"),
                                 "write profile block debug 0",
                                 "close " + In("block.prof"),
                                 "create " + In("mutex.prof"),
                                 "write profile mutex debug 0",
                                 "close " + In("mutex.prof"),
                                 "guard off",
                             }));
  EXPECT_EQ(err_.text(), "");
  EXPECT_EQ(ReadAll(In("cpu.prof")), "cpu profile");
  EXPECT_EQ(ReadAll(In("trace.json")), "[trace]");
  EXPECT_EQ(ReadAll(In("log.txt")), "# test log\n");
  EXPECT_EQ(ReadAll(In("mem.prof")), "allocs profile");
  EXPECT_EQ(ReadAll(In("block.prof")), "block profile");
  EXPECT_EQ(ReadAll(In("mutex.prof")), "mutex profile");
}

TEST_F(StepsTest, TestLogNameIsUsedUnchanged) {
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  settings_.outputdir = "out";
  settings_.testlogfile = "log.txt";
  EXPECT_EQ(Steps().Prepare(), std::nullopt);
  EXPECT_EQ(Steps().Close(), std::nullopt);
  EXPECT_EQ(journal_.Take(),
            (Entries{"create log.txt", "start test log", "stop test log", "close log.txt"}));
  EXPECT_EQ(ReadAll(In("log.txt")), "# test log\n");
  ASSERT_EQ(chdir("/"), 0);
}

// Settings that leave a step out, each with the whole journal of both step sequences.
struct SkipCase {
  const char* label;
  void (*adjust)(flags::Settings&);
  Entries want;
};

TEST_F(StepsTest, RatesAndProfilesFollowTheirSettings) {
  const SkipCase cases[] = {
      {"memprofilerate 0 keeps the default", [](flags::Settings& s) { s.memprofilerate = 0; }, {}},
      {"negative memprofilerate keeps the default",
       [](flags::Settings& s) { s.memprofilerate = -5; },
       {}},
      {"blockprofilerate without blockprofile",
       [](flags::Settings& s) { s.blockprofilerate = 5; },
       {}},
      {"mutexprofilefraction without mutexprofile",
       [](flags::Settings& s) { s.mutexprofilefraction = 5; },
       {}},
      {"negative blockprofilerate: no rate, no file",
       [](flags::Settings& s) {
         s.blockprofile = "b.prof";
         s.blockprofilerate = -1;
       },
       {}},
      {"negative mutexprofilefraction: no fraction, no file",
       [](flags::Settings& s) {
         s.mutexprofile = "m.prof";
         s.mutexprofilefraction = -1;
       },
       {}},
      {"empty coverage flags are not refused",
       [](flags::Settings& s) {
         s.coverprofile = "";
         s.coverdir = "";
       },
       {}},
      {"paniconexit0 alone",
       [](flags::Settings& s) { s.paniconexit0 = true; },
       {"guard on", "guard off"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    flags::Settings settings;
    c.adjust(settings);
    ProfileSteps steps(settings, deps_, platform_, '/');
    EXPECT_EQ(steps.Prepare(), std::nullopt);
    EXPECT_EQ(steps.Close(), std::nullopt);
    EXPECT_EQ(journal_.Take(), c.want);
    EXPECT_EQ(err_.text(), "");
  }
}

// A failure in the preparation: the message, the outcome, and the whole journal.
struct PrepareFailure {
  const char* label;
  void (*adjust)(flags::Settings&, FakeDeps&, FakePlatform&);
  const char* want_err;  // "DIR" stands for the test's directory
  StepOutcome want_outcome;
  std::vector<const char*> want;
};

std::string ExpandDir(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

TEST_F(StepsTest, PreparationFailures) {
  // Each case also sets settings of later steps, to show that those steps are skipped.
  const PrepareFailure cases[] = {
      {"cpu profile file in a missing directory",
       [](flags::Settings& s, FakeDeps&, FakePlatform&) {
         s.outputdir = "DIR/missing";
         s.cpuprofile = "cpu.prof";
         s.trace = "trace.json";
         s.blockprofile = "b.prof";
         s.testlogfile = "DIR/log.txt";
         s.paniconexit0 = true;
       },
       "testing: open DIR/missing/cpu.prof: No such file or directory\n",
       std::nullopt,
       {"create DIR/missing/cpu.prof"}},
      {"cpu profiler refuses",
       [](flags::Settings& s, FakeDeps& d, FakePlatform&) {
         s.outputdir = "DIR";
         s.cpuprofile = "cpu.prof";
         s.trace = "trace.json";
         s.testlogfile = "DIR/log.txt";
         d.cpu_error = "cpu profiling already in use";
       },
       "testing: can't start cpu profile: cpu profiling already in use\n",
       std::nullopt,
       {"create DIR/cpu.prof", "start cpu profile", "close DIR/cpu.prof"}},
      {"trace file in a missing directory",
       [](flags::Settings& s, FakeDeps&, FakePlatform&) {
         s.outputdir = "DIR";
         s.cpuprofile = "cpu.prof";
         s.trace = "missing/trace.json";
         s.mutexprofile = "m.prof";
         s.testlogfile = "DIR/log.txt";
       },
       "testing: open DIR/missing/trace.json: No such file or directory\n",
       std::nullopt,
       {"create DIR/cpu.prof", "start cpu profile", "create DIR/missing/trace.json"}},
      {"tracer refuses",
       [](flags::Settings& s, FakeDeps&, FakePlatform& p) {
         s.trace = "DIR/trace.json";
         s.testlogfile = "DIR/log.txt";
         p.trace_error = "execution tracer already enabled";
       },
       "testing: can't start tracing: execution tracer already enabled\n",
       std::nullopt,
       {"create DIR/trace.json", "start trace", "close DIR/trace.json"}},
      {"coverage profile",
       [](flags::Settings& s, FakeDeps&, FakePlatform&) {
         s.cpuprofile = "DIR/cpu.prof";
         s.blockprofile = "b.prof";
         s.coverprofile = "c.out";
         s.coverdir = "cov";
         s.testlogfile = "DIR/log.txt";
         s.paniconexit0 = true;
       },
       "testing: cannot use -test.coverprofile because test binary was not built with coverage "
       "enabled\n",
       2,
       {"create DIR/cpu.prof", "start cpu profile", "block rate 1"}},
      {"coverage directory",
       [](flags::Settings& s, FakeDeps&, FakePlatform&) {
         s.coverdir = "cov";
         s.testlogfile = "DIR/log.txt";
       },
       "testing: cannot use -test.coverdir because test binary was not built with coverage "
       "enabled\n",
       2,
       {}},
      {"test log file in a missing directory",
       [](flags::Settings& s, FakeDeps&, FakePlatform&) {
         s.outputdir = "DIR";
         s.testlogfile = "missing/log.txt";
         s.paniconexit0 = true;
       },
       "testing: open missing/log.txt: No such file or directory\n",
       2,
       {"create missing/log.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    flags::Settings settings;
    FakeDeps deps(journal_);
    FakePlatform platform(journal_);
    base::StringStream& err = platform.err;
    c.adjust(settings, deps, platform);
    for (std::string* text :
         {&settings.outputdir, &settings.cpuprofile, &settings.trace, &settings.testlogfile}) {
      *text = ExpandDir(*text, dir_);
    }
    ProfileSteps steps(settings, deps, platform, '/');
    EXPECT_EQ(steps.Prepare(), c.want_outcome);
    EXPECT_EQ(err.text(), ExpandDir(c.want_err, dir_));
    Entries want;
    for (const char* entry : c.want) want.push_back(ExpandDir(entry, dir_));
    EXPECT_EQ(journal_.Take(), want);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/log.txt")) << "no test log file is created";
  }
}

TEST_F(StepsTest, ClosingAfterAnEarlyStopPassesOverTheLog) {
  settings_.outputdir = In("missing");
  settings_.cpuprofile = "cpu.prof";
  settings_.trace = "trace.json";
  settings_.testlogfile = In("log.txt");
  settings_.paniconexit0 = true;
  EXPECT_EQ(Steps().Prepare(), std::nullopt);
  journal_.Take();
  err_.Clear();
  EXPECT_EQ(Steps().Close(), std::nullopt);
  // Ending a CPU profile or a tracer that never began is the provider's and platform's
  // no-op; the steps still ask. The guard was never switched on, yet is switched off.
  EXPECT_EQ(journal_.Take(), (Entries{"stop cpu profile", "stop trace", "guard off"}));
  EXPECT_EQ(err_.text(), "");
}

// A failure in the closing steps: the message, status 2, and the whole journal of Close.
struct CloseFailure {
  const char* label;
  void (*adjust)(flags::Settings&, FakeDeps&, FakePlatform&);
  const char* want_err;
  std::vector<const char*> want;
};

TEST_F(StepsTest, ClosingFailures) {
  const CloseFailure cases[] = {
      {"the test log cannot be written",
       [](flags::Settings& s, FakeDeps& d, FakePlatform&) {
         s.testlogfile = "DIR/log.txt";
         s.cpuprofile = "DIR/cpu.prof";
         s.memprofile = "DIR/mem.prof";
         d.stop_log_error = "write DIR/log.txt: No space left on device";
       },
       "testing: can't write DIR/log.txt: write DIR/log.txt: No space left on device\n",
       {"stop test log"}},
      {"the test log cannot be closed",
       [](flags::Settings& s, FakeDeps&, FakePlatform& p) {
         s.testlogfile = "DIR/log.txt";
         s.cpuprofile = "DIR/cpu.prof";
         p.close_errors["DIR/log.txt"] = "close DIR/log.txt: Input/output error";
       },
       "testing: can't write DIR/log.txt: close DIR/log.txt: Input/output error\n",
       {"stop test log", "close DIR/log.txt"}},
      {"the allocation profile cannot be created",
       [](flags::Settings& s, FakeDeps&, FakePlatform&) {
         s.outputdir = "DIR/missing";
         s.memprofile = "mem.prof";
         s.blockprofile = "b.prof";
       },
       "testing: open DIR/missing/mem.prof: No such file or directory\n",
       {"create DIR/missing/mem.prof"}},
      {"the allocation profile cannot be written: the message names the setting",
       [](flags::Settings& s, FakeDeps& d, FakePlatform&) {
         s.outputdir = "DIR";
         s.memprofile = "mem.prof";
         s.mutexprofile = "m.prof";
         d.profile_errors["allocs"] = "write DIR/mem.prof: No space left on device";
       },
       "testing: can't write mem.prof: write DIR/mem.prof: No space left on device\n",
       {"create DIR/mem.prof", "gc", "write profile allocs debug 0"}},
      {"the blocking profile cannot be created",
       [](flags::Settings& s, FakeDeps&, FakePlatform&) {
         s.outputdir = "DIR";
         s.blockprofile = "missing/b.prof";
         s.mutexprofile = "m.prof";
       },
       "testing: open DIR/missing/b.prof: No such file or directory\n",
       {"create DIR/missing/b.prof"}},
      {"the contention profile cannot be written",
       [](flags::Settings& s, FakeDeps& d, FakePlatform&) {
         s.outputdir = "DIR";
         s.mutexprofile = "m.prof";
         d.profile_errors["mutex"] = "unknown profile mutex";
       },
       "testing: can't write m.prof: unknown profile mutex\n",
       {"create DIR/m.prof", "write profile mutex debug 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    flags::Settings settings;
    FakeDeps deps(journal_);
    FakePlatform platform(journal_);
    base::StringStream& err = platform.err;
    c.adjust(settings, deps, platform);
    settings.paniconexit0 = true;
    for (std::string* text :
         {&settings.outputdir, &settings.cpuprofile, &settings.memprofile, &settings.testlogfile}) {
      *text = ExpandDir(*text, dir_);
    }
    std::map<std::string, std::string> close_errors;
    for (const auto& [name, error] : platform.close_errors) {
      close_errors[ExpandDir(name, dir_)] = ExpandDir(error, dir_);
    }
    platform.close_errors = close_errors;
    deps.stop_log_error = ExpandDir(deps.stop_log_error, dir_);
    for (auto& [name, error] : deps.profile_errors) error = ExpandDir(error, dir_);

    ProfileSteps steps(settings, deps, platform, '/');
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

TEST_F(StepsTest, ASecondEntryWaitsAndSkipsTheProfilePart) {
  settings_.testlogfile = In("log.txt");
  settings_.memprofile = In("mem.prof");
  settings_.paniconexit0 = true;

  std::mutex mu;
  std::condition_variable cv;
  bool first_inside = false;
  bool release = false;
  deps_.on_stop_test_log = [&] {
    std::unique_lock<std::mutex> lock(mu);
    first_inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  ASSERT_EQ(Steps().Prepare(), std::nullopt);
  journal_.Take();

  std::atomic<bool> second_returned{false};
  StepOutcome first_outcome = 0, second_outcome = 0;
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
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_returned);
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  first.join();
  second.join();

  EXPECT_EQ(first_outcome, std::nullopt);
  EXPECT_EQ(second_outcome, std::nullopt);
  EXPECT_EQ(journal_.Count("stop test log"), 1);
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
  std::erase(profile_part, "guard off");
  EXPECT_EQ(profile_part, (Entries{
                              "stop test log",
                              "close " + In("log.txt"),
                              "create " + In("mem.prof"),
                              "gc",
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
