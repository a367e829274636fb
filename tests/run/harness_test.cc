// The run sequence in process, with captured streams, a fake provider and a clock the test
// drives, so the alarm's expiry lands exactly where a case wants it.
#include "harness/run/harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/fake_host.h"
#include "support/fake_provider.h"

namespace harness::run {
namespace {

using testing_support::FakeProvider;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunWith(std::vector<std::string> args, Registry registry = {},
                FakeProvider* provider = nullptr, testing_support::FakeHost* host = nullptr) {
  FakeProvider own_provider;
  testing_support::FakeHost own_host;
  testing_support::FakeHost& h = host ? *host : own_host;
  args.insert(args.begin(), "tests");
  Harness harness(provider ? *provider : own_provider, std::move(registry), args, h);
  int status = harness.Run();
  return {status, h.out.text(), h.err.text()};
}

TEST(Harness, ReturnsAndPrintsTheVerdict) {
  struct Case {
    std::vector<std::string> args;
    Outcome want;
  } cases[] = {
      {{}, {0, "PASS\n", "testing: warning: no tests to run\n"}},
      {{"-test.v=tojson"}, {0, "testing: warning: no tests to run\n\x16PASS\n", ""}},
      {{"-test.bench=x"}, {0, "PASS\n", ""}},
      {{"-test.fuzzworker"}, {0, "", ""}},
      {{"-test.shuffle=5"}, {0, "-test.shuffle 5\nPASS\n", "testing: warning: no tests to run\n"}},
      {{"-test.shuffle=on"},
       {0, "-test.shuffle 1700000000000000000\nPASS\n", "testing: warning: no tests to run\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome got = RunWith(c.args);
    EXPECT_EQ(got.status, c.want.status);
    EXPECT_EQ(got.out, c.want.out);
    EXPECT_EQ(got.err, c.want.err);
  }
}

TEST(Harness, RejectedSettingsReturnTwoBeforeAnythingRuns) {
  FakeProvider provider;
  Outcome got = RunWith({"-test.parallel=0", "-test.run=x"}, {}, &provider);
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err.rfind(
                "testing: -parallel can only be given a positive integer\nUsage of tests:\n", 0),
            0u);
  EXPECT_EQ(provider.match_calls, 0);
}

TEST(Harness, ChecksRunPatternOncePerCpuEntryAndForExamples) {
  struct Case {
    std::vector<std::string> args;
    int checks;
  } cases[] = {
      {{"-test.run=x"}, 2},
      {{"-test.run=x", "-test.cpu=1,2,3"}, 4},
      // Nothing ran in the first cycle, so the entry's later cycles are skipped.
      {{"-test.run=x", "-test.cpu=1,2", "-test.count=5"}, 3},
      {{"-test.run=x", "-test.count=0"}, 1},
      {{"-test.run=x", "-test.skip=y"}, 4},
      {{"-test.run=x", "-test.bench=b", "-test.skip=y"}, 6},
      {{"-test.run=x", "-test.fuzzworker"}, 0},
      {{"-test.list=x", "-test.run=y", "-test.skip=z"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeProvider provider;
    RunWith(c.args, {}, &provider);
    EXPECT_EQ(provider.match_calls, c.checks);
  }
}

TEST(Harness, AsksForThePackagePathOnlyBeforeBenchmarks) {
  FakeProvider provider;
  RunWith({}, {}, &provider);
  EXPECT_EQ(provider.package_path_calls, 1);
  FakeProvider worker;
  RunWith({"-test.fuzzworker"}, {}, &worker);
  EXPECT_EQ(worker.package_path_calls, 0);
}

// The coverage set-up is asked for once, as the harness is created: nothing later asks
// again, not even the refusal of a coverage flag.
TEST(Harness, AsksForTheCoverageSetUpWhenCreated) {
  FakeProvider provider;
  testing_support::FakeHost host;
  Harness harness(provider, {}, {"tests", "-test.coverprofile=c.out"}, host);
  EXPECT_EQ(provider.coverage_setups, 1);
  EXPECT_EQ(harness.Run(), 2);
  EXPECT_EQ(provider.coverage_setups, 1);
}

TEST(Harness, RunsSelectedTestsEveryCycleWithEachCpuSetting) {
  testing_support::FakeHost host;
  std::vector<int64_t> cpus_seen;
  std::vector<std::string> names;
  Registry registry;
  for (const char* name : {"TestAlpha", "TestBeta"}) {
    registry.tests.push_back({name, [&, name](TestContext& t) {
                                EXPECT_EQ(t.name, name);
                                names.push_back(name);
                                cpus_seen.push_back(host.CpuCount());
                              }});
  }
  Outcome got = RunWith({"-test.run=Beta", "-test.cpu=1,3", "-test.count=2"}, std::move(registry),
                        nullptr, &host);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(names, std::vector<std::string>(4, "TestBeta"));
  EXPECT_EQ(cpus_seen, (std::vector<int64_t>{1, 1, 3, 3}));
  // Something ran, so there is no warning.
  EXPECT_EQ(got.err, "");
}

TEST(Harness, RunsSelectedBenchmarksOnlyWhenAsked) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> ran;
  } cases[] = {
      {{}, {}},
      {{"-test.bench=Benchmark"}, {"BenchmarkFast", "BenchmarkSlow"}},
      {{"-test.bench=Fast"}, {"BenchmarkFast"}},
      {{"-test.bench=Benchmark", "-test.skip=Slow"}, {"BenchmarkFast"}},
      {{"-test.bench=Benchmark", "-test.fuzzworker"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> ran;
    Registry registry;
    for (const char* name : {"BenchmarkFast", "BenchmarkSlow"}) {
      registry.benchmarks.push_back({name, [&ran](BenchmarkContext& b) {
                                       EXPECT_EQ(b.package, "example/pkg");
                                       ran.push_back(b.name);
                                     }});
    }
    RunWith(c.args, std::move(registry));
    EXPECT_EQ(ran, c.ran);
  }
}

TEST(Harness, ArmsTheAlarmOnlyAroundTheCycles) {
  struct Case {
    std::vector<std::string> args;
    int64_t armed;
  } cases[] = {
      {{"-test.timeout=1m30s"}, 90'000'000'000},
      {{"-test.timeout=0"}, -1},
      {{"-test.timeout=-1s"}, -1},
      {{"-test.timeout=1s", "-test.fuzzworker"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    testing_support::FakeHost host;
    RunWith(c.args, {}, nullptr, &host);
    EXPECT_EQ(host.armed_nanos, c.armed);
    EXPECT_EQ(host.timer_stopped, c.armed > 0);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The phases of a run reach the trace through the host, in order: those before the trace
// began as whole slices timed when they ran, the rest as they happen. Without a trace (whose
// marks the process's host drops), the run names no cycle and never asks for the heap in
// use.
TEST(Harness, MarksThePhasesOfARunInTheTrace) {
  std::string dir = testing::TempDir() + "/harness-marks-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  testing_support::FakeHost host;
  Outcome got =
      RunWith({"-test.outputdir=" + dir, "-test.cpuprofile=cpu.prof", "-test.trace=trace.json",
               "-test.testlogfile=" + dir + "/log.txt", "-test.bench=x", "-test.cpu=1,2"},
              {}, nullptr, &host);
  EXPECT_EQ(got.status, 0);
  const std::string heap = "counter heap in use (sampled bytes) 4096";
  EXPECT_EQ(host.trace.Take(), (std::vector<std::string>{
                                   "thread main",
                                   "trace begun",
                                   "instant test log begun",
                                   "complete parse 1 2",
                                   "complete checks 2 3",
                                   "complete preparation 3 4",
                                   heap,
                                   "begin test cycle cpu=1",
                                   heap,
                                   "end test cycle cpu=1",
                                   "begin test cycle cpu=2",
                                   heap,
                                   "end test cycle cpu=2",
                                   "begin examples",
                                   "end examples",
                                   "begin benchmarks",
                                   "end benchmarks",
                                   "begin verdict",
                                   "end verdict",
                                   heap,
                                   "begin closing",
                                   "instant test log ended",
                                   "instant cpu profile ended",
                                   "trace ended",
                                   "end closing",
                               }));
  std::filesystem::remove_all(dir);

  testing_support::FakeHost untraced;
  RunWith({"-test.cpu=1"}, {}, nullptr, &untraced);
  EXPECT_EQ(untraced.trace.Take(),
            (std::vector<std::string>{"thread main", "complete parse 1 2", "complete checks 2 3",
                                      "complete preparation 3 4", "begin ", "end ",
                                      "begin examples", "end examples", "begin verdict",
                                      "end verdict", "begin closing", "end closing"}));
  EXPECT_EQ(untraced.heap_queries, 0);
}

// The early ends return their status to the caller, which alone ends the process; nothing
// after them runs, the closing steps included.
TEST(Harness, EndsEarlyForInvalidInput) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  } cases[] = {
      {{"-h"}, 0, "Usage of tests:\n"},
      {{"-test.nope"}, 2, "flag provided but not defined: -test.nope\nUsage of tests:\n"},
      {{"-test.cpu=1,0"}, 1, "testing: invalid value \"0\" for -test.cpu\n"},
      {{"-test.run=a["}, 1, "testing: invalid regexp for element 0 of -test.run"},
      {{"-test.bench=a["}, 1, "testing: invalid regexp for element 0 of -test.bench"},
      {{"-test.list=a["}, 1, "testing: invalid regexp in -test.list (\"a[\"): "},
      {{"-test.coverprofile=c.out"}, 2, "testing: cannot use -test.coverprofile because"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeProvider provider;
    Outcome got = RunWith(c.args, {}, &provider);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err.rfind(c.err_start, 0), 0u) << got.err;
    EXPECT_EQ(provider.package_path_calls, c.args[0].rfind("-test.bench", 0) == 0 ? 1 : 0);
  }
}

// An invalid pattern found during the test cycles ends the run without the closing steps:
// the test log is never ended, so its file stays empty.
TEST(Harness, AnInvalidPatternSkipsTheClosingSteps) {
  std::string dir = testing::TempDir() + "/harness-pattern-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  FakeProvider provider;
  Outcome got = RunWith(
      {"-test.run=a[", "-test.timeout=1m", "-test.testlogfile=" + dir + "/log.txt"}, {}, &provider);
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(provider.test_log_ends, 0);
  EXPECT_EQ(ReadFile(dir + "/log.txt"), "");
  std::filesystem::remove_all(dir);
}

TEST(Harness, TimeoutDuringTheCyclesClosesOnceThenReportsFatally) {
  std::string dir = testing::TempDir() + "/harness-timeout-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string log = dir + "/log.txt";
  testing_support::FakeHost host;
  FakeProvider provider;
  provider.host = &host;
  // The second of three test cycles' checks: the alarm fires mid-run.
  provider.expire_at_call = 2;
  Outcome got =
      RunWith({"-test.run=x", "-test.cpu=1,1,1", "-test.timeout=1.5s", "-test.testlogfile=" + log},
              {}, &provider, &host);
  // The alarm's closing steps ended the test log before the report, and only they did; the
  // process host would have ended the process there.
  EXPECT_EQ(host.ends(), std::vector<std::string>{"panic: test timed out after 1.5s"});
  EXPECT_EQ(provider.test_log_ends, 1);
  EXPECT_EQ(ReadFile(log), "# test log\n");
  EXPECT_EQ(got.status, 0);
  std::filesystem::remove_all(dir);
}

// A closing step that fails under the alarm ends the process with its status instead of
// the fatal report.
TEST(Harness, AFailedClosingStepUnderTheAlarmEndsWithItsStatus) {
  testing_support::FakeHost host;
  FakeProvider provider;
  provider.host = &host;
  provider.expire_at_call = 1;
  Outcome got = RunWith({"-test.run=x", "-test.timeout=1s", "-test.memprofile=/nonexistent/m.prof"},
                        {}, &provider, &host);
  EXPECT_EQ(host.ends(), std::vector<std::string>{"exit 2"});
  EXPECT_EQ(got.err.rfind("testing: open /nonexistent/m.prof: ", 0), 0u) << got.err;
}

}  // namespace
}  // namespace harness::run
