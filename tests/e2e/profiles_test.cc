// The profile, trace, coverage and test log flags, run end to end: the files each run
// leaves behind, their contents, the messages and the statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/profile_checks.h"
#include "e2e/runner.h"

namespace e2e {
namespace {

constexpr char kWarning[] = "testing: warning: no tests to run\n";
constexpr char kPass[] = "PASS\n";
constexpr char kNoDir[] = "No such file or directory";

// A file that a run must leave, and what it must hold:
//   "=TEXT"   exactly TEXT
//   "pprof K" a profile of kind K that the independent reader decodes
//   "trace"   a complete trace; "cut trace": one whose array was never closed
//   "log+cpu" a test log whose lines after the header are module status queries
struct WantFile {
  std::string name;
  std::string content;
};

struct ProfileCase {
  std::vector<std::string> args;  // "{dir}" stands for the run's directory
  std::vector<std::string> dirs;  // made before the run
  std::string out;
  std::string err;
  int status;
  std::vector<WantFile> files;  // every file that the run's directory holds afterwards
};

std::string Expand(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

std::vector<std::string> FilesUnder(const std::string& root) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) {
      names.push_back(std::filesystem::relative(entry.path(), root).string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CheckFile(const std::string& path, const std::string& want) {
  SCOPED_TRACE(path);
  std::string text = ReadFile(path);
  if (want.rfind("=", 0) == 0) {
    EXPECT_EQ(text, want.substr(1));
  } else if (want.rfind("pprof ", 0) == 0) {
    EXPECT_EQ(PprofProblem(path, want.substr(6)), "");
  } else if (want == "trace" || want == "cut trace") {
    EXPECT_EQ(TraceProblem(text, want == "trace"), "");
  } else if (want == "log+cpu") {
    ASSERT_EQ(text.rfind(kLogHeader, 0), 0u) << text;
    size_t pos = std::string(kLogHeader).size();
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      ASSERT_NE(end, std::string::npos) << "unterminated line";
      EXPECT_EQ(text.compare(pos, 6, "stat /"), 0) << text.substr(pos, end - pos);
      pos = end + 1;
    }
  } else {
    ADD_FAILURE() << "unknown check " << want;
  }
}

// `files` must be every file under the directory.
void CheckFiles(const TempDir& dir, const std::vector<WantFile>& files) {
  std::vector<std::string> want_names;
  for (const auto& f : files) want_names.push_back(f.name);
  std::sort(want_names.begin(), want_names.end());
  EXPECT_EQ(FilesUnder(dir.path()), want_names);
  for (const auto& f : files) {
    if (FileExists(dir.Join(f.name))) CheckFile(dir.Join(f.name), f.content);
  }
}

void Check(const std::vector<ProfileCase>& cases) {
  for (const ProfileCase& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += "[" + a + "] ";
    SCOPED_TRACE(label);
    TempDir dir;
    for (const auto& d : c.dirs) std::filesystem::create_directories(dir.Join(d));
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(Expand(a, dir.path()));
    RunOptions options;
    options.cwd = dir.path();
    RunResult r = RunTests(args, options);
    EXPECT_EQ(r.out, Expand(c.out, dir.path()));
    EXPECT_EQ(r.err, Expand(c.err, dir.path()));
    EXPECT_EQ(r.status, c.status);
    CheckFiles(dir, c.files);
  }
}

const std::string kOut = kPass;
const std::string kErr = kWarning;

std::string Line(const std::string& text) { return "testing: " + text + "\n"; }

TEST(Profiles, OutputDirectoryPlacesProfileAndTraceFiles) {
  Check({
      {{"-test.outputdir=out", "-test.cpuprofile=cpu.prof"},
       {"out"},
       kOut,
       kErr,
       0,
       {{"out/cpu.prof", "pprof cpu"}}},
      // A separator at the end of the directory is kept; the system reads out//cpu.prof
      // as out/cpu.prof.
      {{"-test.outputdir=out/", "-test.cpuprofile=cpu.prof"},
       {"out"},
       kOut,
       kErr,
       0,
       {{"out/cpu.prof", "pprof cpu"}}},
      {{"-test.outputdir=out", "-test.cpuprofile=../cpu.prof"},
       {"out"},
       kOut,
       kErr,
       0,
       {{"cpu.prof", "pprof cpu"}}},
      // Drive letters, a leading backslash and absolute names are used unchanged.
      {{"-test.outputdir=out", "-test.cpuprofile=C:cpu.prof"},
       {},
       kOut,
       kErr,
       0,
       {{"C:cpu.prof", "pprof cpu"}}},
      {{"-test.outputdir=out", "-test.cpuprofile=c:\\p\\cpu.prof"},
       {},
       kOut,
       kErr,
       0,
       {{"c:\\p\\cpu.prof", "pprof cpu"}}},
      {{"-test.outputdir=out", "-test.cpuprofile=\\cpu.prof"},
       {},
       kOut,
       kErr,
       0,
       {{"\\cpu.prof", "pprof cpu"}}},
      {{"-test.outputdir=out", "-test.cpuprofile={dir}/abs.prof"},
       {},
       kOut,
       kErr,
       0,
       {{"abs.prof", "pprof cpu"}}},
      // A digit is no drive letter.
      {{"-test.outputdir=out", "-test.cpuprofile=1:cpu.prof"},
       {"out"},
       kOut,
       kErr,
       0,
       {{"out/1:cpu.prof", "pprof cpu"}}},
      {{"-test.outputdir=out", "-test.memprofile=mem.prof", "-test.trace=trace.json",
        "-test.blockprofile=block.prof", "-test.mutexprofile=mutex.prof"},
       {"out"},
       kOut,
       kErr,
       0,
       {{"out/mem.prof", "pprof allocs"},
        {"out/trace.json", "trace"},
        {"out/block.prof", "pprof block"},
        {"out/mutex.prof", "pprof mutex"}}},
      // The test log's name is used unchanged.
      {{"-test.outputdir=out", "-test.testlogfile=log.txt"},
       {"out"},
       kOut,
       kErr,
       0,
       {{"log.txt", std::string("=") + kLogHeader}}},
      // A trace file that takes no byte does not stop the tracer or the later steps: what
      // it cannot write is lost and the run goes on.
      {{"-test.trace=/dev/full", "-test.testlogfile=log.txt"},
       {},
       kOut,
       kErr,
       0,
       {{"log.txt", std::string("=") + kLogHeader}}},
  });
}

TEST(Profiles, EverythingAtOnce) {
  Check({
      {{"-test.outputdir=out", "-test.cpuprofile=cpu.prof", "-test.memprofile=mem.prof",
        "-test.memprofilerate=1", "-test.blockprofile=block.prof", "-test.blockprofilerate=1",
        "-test.mutexprofile=mutex.prof", "-test.mutexprofilefraction=1", "-test.trace=trace.json",
        "-test.testlogfile=log.txt", "-test.paniconexit0"},
       {"out"},
       kOut,
       kErr,
       0,
       {{"out/cpu.prof", "pprof cpu"},
        {"out/mem.prof", "pprof allocs"},
        {"out/block.prof", "pprof block"},
        {"out/mutex.prof", "pprof mutex"},
        {"out/trace.json", "trace"},
        {"log.txt", "log+cpu"}}},
  });
}

TEST(Profiles, RatesDecideWhichProfilesAreWritten) {
  Check({
      {{"-test.blockprofile=b.prof", "-test.blockprofilerate=-1"}, {}, kOut, kErr, 0, {}},
      {{"-test.blockprofile=b.prof", "-test.blockprofilerate=0"},
       {},
       kOut,
       kErr,
       0,
       {{"b.prof", "pprof block"}}},
      {{"-test.blockprofilerate=5"}, {}, kOut, kErr, 0, {}},
      {{"-test.mutexprofile=m.prof", "-test.mutexprofilefraction=-1"}, {}, kOut, kErr, 0, {}},
      {{"-test.mutexprofile=m.prof", "-test.mutexprofilefraction=0"},
       {},
       kOut,
       kErr,
       0,
       {{"m.prof", "pprof mutex"}}},
      {{"-test.mutexprofilefraction=5"}, {}, kOut, kErr, 0, {}},
      {{"-test.memprofile=mem.prof", "-test.memprofilerate=0"},
       {},
       kOut,
       kErr,
       0,
       {{"mem.prof", "pprof allocs"}}},
      {{"-test.memprofile=mem.prof", "-test.memprofilerate=-3"},
       {},
       kOut,
       kErr,
       0,
       {{"mem.prof", "pprof allocs"}}},
      // Empty names count as not set.
      {{"-test.cpuprofile=", "-test.memprofile=", "-test.trace=", "-test.testlogfile=",
        "-test.coverprofile=", "-test.coverdir="},
       {},
       kOut,
       kErr,
       0,
       {}},
      {{"-test.paniconexit0"}, {}, kOut, kErr, 0, {}},
  });
}

TEST(Profiles, FilesThatCannotBeCreatedDuringPreparation) {
  const std::string no_dir = std::string(": ") + kNoDir;
  Check({
      // The run goes on to its verdict and usual status.
      {{"-test.outputdir=out", "-test.cpuprofile=cpu.prof"},
       {},
       kOut,
       Line("open out/cpu.prof" + no_dir) + kWarning,
       0,
       {}},
      {{"-test.outputdir=out/", "-test.cpuprofile=cpu.prof"},
       {},
       kOut,
       Line("open out//cpu.prof" + no_dir) + kWarning,
       0,
       {}},
      {{"-test.outputdir=out", "-test.cpuprofile=../cpu.prof"},
       {},
       kOut,
       Line("open out/../cpu.prof" + no_dir) + kWarning,
       0,
       {}},
      {{"-test.outputdir=out", "-test.trace=trace.json"},
       {},
       kOut,
       Line("open out/trace.json" + no_dir) + kWarning,
       0,
       {}},
      // A failed CPU profile skips the later preparation: no trace, no refusal, no log.
      {{"-test.outputdir=out", "-test.cpuprofile=cpu.prof", "-test.trace={dir}/trace.json",
        "-test.coverprofile=c.out", "-test.testlogfile=log.txt", "-test.paniconexit0"},
       {},
       kOut,
       Line("open out/cpu.prof" + no_dir) + kWarning,
       0,
       {}},
      {{"-test.cpuprofile=cpu.prof", "-test.outputdir=out", "-test.trace=trace.json",
        "-test.testlogfile=log.txt"},
       {},
       kOut,
       Line("open out/cpu.prof" + no_dir) + kWarning,
       0,
       {}},
      // The test log file ends the process.
      {{"-test.testlogfile=missing/log.txt"}, {}, "", Line("open missing/log.txt" + no_dir), 2, {}},
  });
}

TEST(Profiles, FailuresInTheClosingSteps) {
  const std::string no_dir = std::string(": ") + kNoDir;
  Check({
      // After the verdict line: the message, then status 2.
      {{"-test.outputdir=out", "-test.memprofile=mem.prof"},
       {},
       kOut,
       kWarning + Line("open out/mem.prof" + no_dir),
       2,
       {}},
      {{"-test.v=tojson", "-test.outputdir=out", "-test.memprofile=mem.prof"},
       {},
       std::string(kWarning) + "\x16PASS\n" + Line("open out/mem.prof" + no_dir),
       "",
       2,
       {}},
      // A failed allocation profile leaves the later profiles unwritten.
      {{"-test.outputdir=out", "-test.memprofile=mem.prof", "-test.blockprofile={dir}/b.prof"},
       {},
       kOut,
       kWarning + Line("open out/mem.prof" + no_dir),
       2,
       {}},
      {{"-test.blockprofile=missing/b.prof"},
       {},
       kOut,
       kWarning + Line("open missing/b.prof" + no_dir),
       2,
       {}},
      {{"-test.mutexprofile=missing/m.prof"},
       {},
       kOut,
       kWarning + Line("open missing/m.prof" + no_dir),
       2,
       {}},
      // The test log is ended first: its failure leaves the CPU profile empty.
      {{"-test.testlogfile=/dev/full", "-test.cpuprofile=cpu.prof", "-test.memprofile=mem.prof"},
       {},
       kOut,
       kWarning + Line("can't write /dev/full: write /dev/full: No space left on device"),
       2,
       {{"cpu.prof", "="}}},
  });
}

TEST(Profiles, CoverageFlagsAreRefused) {
  const std::string refusal = " because test binary was not built with coverage enabled\n";
  Check({
      {{"-test.coverprofile=c.out"},
       {},
       "",
       "testing: cannot use -test.coverprofile" + refusal,
       2,
       {}},
      {{"-test.coverdir=cov"}, {}, "", "testing: cannot use -test.coverdir" + refusal, 2, {}},
      {{"-test.coverdir=cov", "-test.coverprofile=c.out"},
       {},
       "",
       "testing: cannot use -test.coverprofile" + refusal,
       2,
       {}},
      // Files of the earlier steps have been created; the CPU profile stays empty and the
      // trace is cut short; the test log comes later and is not created.
      {{"-test.coverprofile=c.out", "-test.cpuprofile=cpu.prof", "-test.trace=trace.json",
        "-test.testlogfile=log.txt", "-test.memprofile=mem.prof"},
       {},
       "",
       "testing: cannot use -test.coverprofile" + refusal,
       2,
       {{"cpu.prof", "="}, {"trace.json", "cut trace"}}},
      // The refusal comes after a trace whose file cannot be written.
      {{"-test.trace=/dev/full", "-test.coverprofile=c.out", "-test.testlogfile=log.txt"},
       {},
       "",
       "testing: cannot use -test.coverprofile" + refusal,
       2,
       {}},
  });
}

TEST(Profiles, RunsThatEndEarlyCreateNoFiles) {
  const std::vector<std::string> all = {"-test.cpuprofile=cpu.prof", "-test.memprofile=mem.prof",
                                        "-test.blockprofile=b.prof", "-test.mutexprofile=m.prof",
                                        "-test.trace=trace.json",    "-test.testlogfile=log.txt",
                                        "-test.coverprofile=c.out",  "-test.outputdir=."};
  auto with = [&](std::vector<std::string> words) {
    words.insert(words.begin(), all.begin(), all.end());
    return words;
  };
  for (const auto& args : {with({"-test.list=."}), with({"-test.list=.", "-test.shuffle=on"}),
                           with({"-test.parallel=0"}), with({"-test.shuffle=x"}),
                           with({"-test.cpu=0"}), with({"-test.nosuchflag"}), with({"-test.h"})}) {
    std::string label;
    for (const auto& a : args) label += "[" + a + "] ";
    SCOPED_TRACE(label);
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    RunResult r = RunTests(args, options);
    EXPECT_NE(r.status, -1);
    EXPECT_EQ(FilesUnder(dir.path()), std::vector<std::string>{});
  }
}

// The process ends without the closing steps: the log and the CPU profile stay empty, the
// trace is cut short and no named profile is written.
TEST(Profiles, AnInvalidPatternLeavesTheFilesAsTheyWere) {
  for (const char* pattern : {"-test.run=[", "-test.skip=[", "-test.bench=["}) {
    SCOPED_TRACE(pattern);
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    RunResult r = RunTests({pattern, "-test.testlogfile=log.txt", "-test.cpuprofile=cpu.prof",
                            "-test.trace=trace.json", "-test.memprofile=mem.prof"},
                           options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("testing: invalid regexp for ", 0), 0u) << r.err;
    CheckFiles(dir, {{"log.txt", "="}, {"cpu.prof", "="}, {"trace.json", "cut trace"}});
  }
}

TEST(Profiles, TheTimeoutAlarmRunsTheClosingSteps) {
  // Tens of thousands of CPU-list entries, each checking a large -test.run, keep the test
  // cycles busy far longer than the timeout.
  std::string cpus = "-test.cpu=1";
  for (int i = 0; i < 60000; ++i) cpus += ",1";
  std::string run = "-test.run=";
  for (int i = 0; i < 10000; ++i) run += "a/b|";
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  RunResult r = RunTests({cpus, run, "-test.timeout=20ms", "-test.testlogfile=log.txt",
                          "-test.memprofile=mem.prof", "-test.trace=trace.json"},
                         options);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("panic: test timed out after 20ms\n", 0), 0u) << r.err.substr(0, 500);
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
  // Under a sanitizer build the report of a data race would appear here.
  EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace e2e
