// Stacks in the profiles and in the timeout's fatal report, run end to end: a busy run's
// samples reach main through their callers, the report shows each thread's stack whole,
// and the alarm runs the closing steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/profile_checks.h"
#include "e2e/runner.h"

namespace e2e {
namespace {

// A run busy checking a long -test.run once per -test.cpu entry spends its time in RE2, the
// C library's allocator and the harness, most of it built without frame pointers.
std::vector<std::string> BusyRunArgs(int cpus, int alternatives) {
  std::string cpu = "-test.cpu=1";
  for (int i = 1; i < cpus; ++i) cpu += ",1";
  std::string run = "-test.run=a/b";
  for (int i = 1; i < alternatives; ++i) run += "|a/b";
  return {cpu, run};
}

// The callers from main down to RE2, as the reader names them: the test cycles and the
// examples check the pattern through the same chain.
constexpr char kBusyChain[] =
    "main,harness::run::Harness::RunRegistry,harness::patterns::CheckSelectionPattern,re2::";

// Whole stacks are for the other builds. A sanitizer build leaves the allocation sampler
// out, links the C library dynamically (its start frames are unnamed, past main) and
// spends part of its time in the sanitizer's runtime; and ThreadSanitizer runs a signal's
// handler only at its next safe point, when the stack of the context it hands over has
// moved on.
#define SKIP_IN_SANITIZER_BUILDS()                                                    \
  if (!TARN_ALLOCATION_SAMPLER) {                                                     \
    GTEST_SKIP() << "a sanitizer build: no allocation samples, signals handled late"; \
  }

TEST(Profiles, StacksOfABusyRunReachMainThroughTheirCallers) {
  SKIP_IN_SANITIZER_BUILDS();
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  std::vector<std::string> args = BusyRunArgs(300, 1000);
  args.push_back("-test.cpuprofile=cpu.prof");
  args.push_back("-test.memprofile=mem.prof");
  RunResult r = RunTests(args, options);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rooted = {"--rooted", kBusyChain};
  // The allocation sampler's per-thread state costs operator new no lookup of the
  // toolchain's emulated thread-local storage; the system's DLLs, which the allocations and
  // every thread's start pass through, are named by their exports.
  std::vector<std::string> cpu = rooted;
  cpu.insert(cpu.end(), {"--no-call", "operator new>__emutls_get_address"});
  if (TargetIsWindows()) cpu.insert(cpu.end(), {"--named", "ntdll.dll,msvcrt.dll,kernel32.dll"});
  EXPECT_EQ(PprofProblem(dir.Join("cpu.prof"), "cpu", cpu), "");
  EXPECT_EQ(PprofProblem(dir.Join("mem.prof"), "allocs", rooted), "");
}

// The report's sections, "thread N..." heading and frame lines, by heading.
std::vector<std::pair<std::string, std::vector<std::string>>> ReportSections(
    const std::string& err) {
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(at, end - at);
    at = end + 1;
    if (line.rfind("thread ", 0) == 0) {
      sections.push_back({line, {}});
    } else if (!sections.empty() && line.rfind("\t", 0) == 0) {
      // "\tname [0xaddress]"
      sections.back().second.push_back(line.substr(1, line.rfind(" [") - 1));
    }
  }
  return sections;
}

// Every thread's stack runs from where it stopped to its own entry: main for the main
// thread, the routine it was started with for the others; the C library's start-up frames
// below those are left out, and nothing is guessed from stale stack contents.
TEST(Profiles, TheTimeoutReportShowsEachStackWhole) {
  SKIP_IN_SANITIZER_BUILDS();
  // The Windows report walks each thread with the system's unwinder and names the C
  // runtime's frames differently; and this run's arguments pass Windows' command-line limit.
  if (TargetIsWindows()) GTEST_SKIP() << "the unwind-table stacks are the POSIX build's";
  std::vector<std::string> args = BusyRunArgs(60000, 10000);
  args.push_back("-test.timeout=20ms");
  RunResult r = RunTests(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.find("scanning"), std::string::npos) << r.err;
  auto sections = ReportSections(r.err);
  ASSERT_GE(sections.size(), 2u) << r.err;
  int mains = 0;
  for (const auto& [heading, frames] : sections) {
    SCOPED_TRACE(heading);
    ASSERT_FALSE(frames.empty()) << r.err;
    for (const char* start : {"_start", "__libc_start_main", "start_thread", "clone3"}) {
      EXPECT_EQ(std::count(frames.begin(), frames.end(), start), 0) << r.err;
    }
    if (frames.back() != "main") continue;
    ++mains;
    // The harness frames above main, callers before callees.
    std::vector<std::string> want = {"harness::run::Harness::Run()",
                                     "harness::run::Harness::RunRegistry(",
                                     "harness::run::Harness::RunTestCycles("};
    auto it = frames.rbegin();
    for (const std::string& name : want) {
      it = std::find_if(it, frames.rend(),
                        [&](const std::string& f) { return f.rfind(name, 0) == 0; });
      ASSERT_NE(it, frames.rend()) << name << " not above main in\n" << r.err;
    }
  }
  EXPECT_EQ(mains, 1) << r.err;
}

TEST(Profiles, TheTimeoutAlarmRunsTheClosingSteps) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  std::vector<std::string> args = BusyCycleArgs();
  // The alarm must find the run inside its test cycles, which last minutes. The timeout is
  // armed just before the first cycle begins; a loaded machine (or a sanitizer's build) may
  // leave the run's thread without a turn for tens of milliseconds, so the cycle need not
  // have begun by a timeout as short as the other timeout tests use.
  for (const char* a : {"-test.timeout=2s", "-test.testlogfile=log.txt",
                        "-test.memprofile=mem.prof", "-test.trace=trace.json"}) {
    args.push_back(a);
  }
  RunResult r = RunTests(args, options);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("panic: test timed out after 2s\n", 0), 0u) << r.err.substr(0, 500);
  size_t panics = 0;
  for (size_t at = 0; (at = r.err.find("panic: ", at)) != std::string::npos; ++at) ++panics;
  EXPECT_EQ(panics, 1u);
  EXPECT_EQ(FilesUnder(dir.path()),
            (std::vector<std::string>{"log.txt", "mem.prof", "trace.json"}));
  EXPECT_EQ(ReadFile(dir.Join("log.txt")), kLogHeader);
  EXPECT_EQ(PprofProblem(dir.Join("mem.prof"), "allocs"), "");
  std::string trace = ReadFile(dir.Join("trace.json"));
  EXPECT_EQ(TraceProblem(trace, true), "");
  // The profile part of the closing steps ran once: it ends the test log once.
  size_t log_ends = 0;
  for (size_t at = 0; (at = trace.find("\"test log ended\"", at)) != std::string::npos; ++at) {
    ++log_ends;
  }
  EXPECT_EQ(log_ends, 1u) << trace;
  // The run's cycle was open when the alarm stopped the trace: the stop ended it.
  EXPECT_NE(trace.find(R"({"name":"test cycle cpu=1","ph":"E")"), std::string::npos) << trace;
  EXPECT_NE(trace.find(R"("args":{"cut_short":true})"), std::string::npos) << trace;
  // Under a sanitizer build the report of a data race would appear here.
  EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace e2e
