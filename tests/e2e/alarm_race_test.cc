// The timeout alarm racing the run's own end: whichever ends the process, the outcome is
// whole. Either the run's status with its output and no fatal report, or the alarm's whole
// outcome (the fatal report, or the failure of its closing steps) with status 2; the
// closing steps have run once in both.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/profile_checks.h"
#include "e2e/runner.h"

namespace e2e {
namespace {

constexpr char kWarning[] = "testing: warning: no tests to run\n";

// A run whose test cycles keep busy for a fraction of a second: many CPU-list entries,
// each checking a pattern of alternating elements.
std::vector<std::string> BusyRun() {
  std::string cpus = "-test.cpu=1";
  for (int i = 0; i < 399; ++i) cpus += ",1";
  std::string run = "-test.run=a";
  for (int i = 1; i < 100; ++i) run += i % 2 ? "/b" : "/a";
  return {cpus, run};
}

double SecondsOf(const std::vector<std::string>& args) {
  auto start = std::chrono::steady_clock::now();
  RunResult r = RunTests(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What follows the first line of a fatal report: a blank line, then for each thread a
// "thread N:" heading and its frames, each on a tab-indented line.
std::string ReportProblem(const std::string& report) {
  size_t first = report.find('\n');
  if (first == std::string::npos) return "no line end";
  std::string rest = report.substr(first + 1);
  if (rest.rfind("\nthread ", 0) != 0) return "no stacks after the first line";
  if (rest.find(" [failing]:\n") == std::string::npos) return "no failing thread";
  if (rest.back() != '\n') return "cut short";
  size_t pos = 1;
  while (pos < rest.size()) {
    size_t end = rest.find('\n', pos);
    std::string line = rest.substr(pos, end - pos);
    bool heading = line.rfind("thread ", 0) == 0 && line.back() == ':';
    if (!heading && line.rfind("\t", 0) != 0 && !line.empty()) return "stray line: " + line;
    pos = end + 1;
  }
  return "";
}

int RaceRuns() {
  const char* text = std::getenv("TARN_RACE_RUNS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 60;
}

// How one variant of the race ends when the run ends first and when the alarm does.
struct RaceVariant {
  const char* name;
  std::vector<std::string> args;  // besides the busy run and the timeout
  // Checks one outcome; `alarm_won` is false for the run's own end.
  void (*check)(const RunResult& r, bool alarm_won);
  // Whether a run's status says which side won (2 is both sides' in the failing variant).
  bool (*alarm_won)(const RunResult& r);
  bool writes_profile;  // mem.prof, written by whichever side closes
};

void CheckWholeOutputs(const RunResult& r, bool alarm_won) {
  if (!alarm_won) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PASS\n");
    EXPECT_EQ(r.err, kWarning);
    return;
  }
  EXPECT_EQ(r.status, 2);
  // The run waits for an alarm that has fired: it writes nothing after the expiry.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("panic: test timed out after ", 0), 0u) << r.err.substr(0, 300);
  EXPECT_EQ(r.err.find("panic: ", 1), std::string::npos) << "a second report";
  EXPECT_EQ(ReportProblem(r.err), "") << r.err.substr(0, 2000);
}

// The alarm's closing steps fail at the allocation profile (its directory is missing): the
// failure's line and status 2, and no fatal report, whichever side closes.
void CheckFailingClosingStep(const RunResult& r, bool alarm_won) {
  const std::string failure = "testing: open " + TargetPath("nodir/m.prof") + ": " + kNoDir + "\n";
  EXPECT_EQ(r.status, 2);
  if (alarm_won) {
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Reconcile(r.err, failure));
  } else {
    EXPECT_EQ(r.out, "PASS\n");
    EXPECT_EQ(r.err, Reconcile(r.err, kWarning + failure));
  }
}

TEST(TimeoutAlarm, RacingTheEndOfTheRunGivesOneWholeOutcome) {
  const std::vector<std::string> busy = BusyRun();
  std::vector<double> lengths;
  for (int i = 0; i < 3; ++i) lengths.push_back(SecondsOf(busy));
  std::sort(lengths.begin(), lengths.end());
  const double length = lengths[1];

  const RaceVariant variants[] = {
      {"every output written",
       {"-test.testlogfile=log.txt", "-test.memprofile=mem.prof"},
       CheckWholeOutputs,
       [](const RunResult& r) { return r.status != 0; },
       true},
      {"a failing closing step",
       {"-test.testlogfile=log.txt", "-test.memprofile=" + TargetPath("nodir/m.prof")},
       CheckFailingClosingStep,
       [](const RunResult& r) { return r.out.empty(); },
       false},
  };
  const int runs = RaceRuns();
  for (const RaceVariant& variant : variants) {
    SCOPED_TRACE(variant.name);
    int passes = 0, timeouts = 0;
    for (int i = 0; i < runs; ++i) {
      // Spread over 70 % to 115 % of the run's length, where the alarm's expiry and the
      // end of the test cycles meet.
      double fraction = 0.70 + 0.45 * i / std::max(1, runs - 1);
      auto timeout_us = static_cast<long long>(length * fraction * 1e6);
      std::string timeout = "-test.timeout=" + std::to_string(timeout_us) + "us";
      SCOPED_TRACE(timeout);
      TempDir dir;
      RunOptions options;
      options.cwd = dir.path();
      std::vector<std::string> args = busy;
      args.push_back(timeout);
      args.insert(args.end(), variant.args.begin(), variant.args.end());
      RunResult r = RunTests(args, options);

      const bool alarm_won = variant.alarm_won(r);
      (alarm_won ? timeouts : passes)++;
      variant.check(r, alarm_won);
      EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
      EXPECT_EQ(ReadFile(dir.Join("log.txt")), kLogHeader);
      if (variant.writes_profile) {
        EXPECT_EQ(PprofProblem(dir.Join("mem.prof"), "allocs"), "");
      }
    }
    // Not a requirement of either outcome, but a sign that the window was hit at all.
    std::printf("%s: busy run %.3f s; %d passes, %d timeouts\n", variant.name, length, passes,
                timeouts);
  }
}

}  // namespace
}  // namespace e2e
