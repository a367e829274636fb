// The profile, trace, coverage and test log flags, run end to end: the files each run
// leaves behind, their contents, the messages and the statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/profile_checks.h"
#include "e2e/runner.h"

namespace e2e {
namespace {

constexpr char kWarning[] = "testing: warning: no tests to run\n";
constexpr char kPass[] = "PASS\n";

// A file that a run must leave, and what it must hold:
//   "=TEXT"   exactly TEXT
//   "pprof K" a profile of kind K that the independent reader decodes
//   "trace"   a complete trace; "cut trace": one whose array was never closed; "run trace":
//             a complete one that holds the run's phases
//   "log+cpu" a test log whose lines after the header are module status queries
//   "*"       anything: outputs that share one file mix their bytes there, as on POSIX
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

void CheckFile(const std::string& path, const std::string& want) {
  SCOPED_TRACE(path);
  std::string text = ReadFile(path);
  if (want.rfind("=", 0) == 0) {
    EXPECT_EQ(text, want.substr(1));
  } else if (want.rfind("pprof ", 0) == 0) {
    EXPECT_EQ(PprofProblem(path, want.substr(6)), "");
  } else if (want == "trace" || want == "cut trace" || want == "run trace") {
    EXPECT_EQ(TraceProblem(text, want != "cut trace", want == "run trace"), "");
  } else if (want == "*") {
    return;
  } else if (want == "log+cpu") {
    ASSERT_EQ(text.rfind(kLogHeader, 0), 0u) << text;
    size_t pos = std::string(kLogHeader).size();
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      ASSERT_NE(end, std::string::npos) << "unterminated line";
      std::string_view line = std::string_view(text).substr(pos, end - pos);
      // A module's path: absolute, with a drive letter on Windows.
      bool absolute = TargetIsWindows() ? line.size() > 8 && line.substr(6, 2) == ":\\"
                                        : line.starts_with("stat /");
      EXPECT_TRUE(line.starts_with("stat ") && absolute) << line;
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
    EXPECT_EQ(r.out, Reconcile(r.out, Expand(c.out, dir.path())));
    EXPECT_EQ(r.err, Reconcile(r.err, Expand(c.err, dir.path())));
    EXPECT_EQ(r.status, c.status);
    CheckFiles(dir, c.files);
  }
}

const std::string kOut = kPass;
const std::string kErr = kWarning;

std::string Line(const std::string& text) { return "testing: " + text + "\n"; }

// "out/cpu.prof" as the executable spells it.
std::string P(const std::string& path) { return TargetPath(path); }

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
      {{P("-test.outputdir=out/"), "-test.cpuprofile=cpu.prof"},
       {"out"},
       kOut,
       kErr,
       0,
       {{"out/cpu.prof", "pprof cpu"}}},
      {{"-test.outputdir=out", P("-test.cpuprofile=../cpu.prof")},
       {"out"},
       kOut,
       kErr,
       0,
       {{"cpu.prof", "pprof cpu"}}},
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
        {"out/trace.json", "run trace"},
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

// Drive letters and a leading backslash: the names are used as they stand, and the system
// finds them from the current directory or the drive's root, never from -test.outputdir.
TEST(Profiles, DriveLettersAndRootedNamesAreNotJoined) {
  if (!TargetIsWindows()) {
    // On POSIX they are plain relative names.
    Check({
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
    });
    return;
  }
  // The run's directory lies on drive C, which is the current drive: C:cpu.prof is a name
  // in the current directory, and \cpu.prof and c:\p\cpu.prof lie under the drive's root.
  const std::filesystem::path drive = DriveCRoot();
  Check({{{"-test.outputdir=out", "-test.cpuprofile=C:cpu.prof"},
          {"out"},
          kOut,
          kErr,
          0,
          {{"cpu.prof", "pprof cpu"}}}});
  const struct {
    std::string name;
    std::filesystem::path lands;
  } rooted[] = {
      {"\\cpu.prof", drive / "cpu.prof"},
      {"c:\\p\\cpu.prof", drive / "p" / "cpu.prof"},
  };
  // The prefix is the suite's own, and its cases run one at a time.
  std::filesystem::create_directories(drive / "p");
  for (const auto& c : rooted) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(c.lands);
    Check({{{"-test.outputdir=out", "-test.cpuprofile=" + c.name}, {"out"}, kOut, kErr, 0, {}}});
    EXPECT_EQ(PprofProblem(c.lands.string(), "cpu"), "");
    std::filesystem::remove(c.lands);
  }
  std::filesystem::remove_all(drive / "p");
  // With the directory p gone the open fails, and the message shows the name as it stands.
  Check({{{"-test.outputdir=out", "-test.cpuprofile=c:\\p\\cpu.prof"},
          {},
          kOut,
          Line("open c:\\p\\cpu.prof: " + std::string(kNoDir)) + kWarning,
          0,
          {}}});
}

// Names longer than the 260 characters that Windows long allowed a path: the file opener
// hands such a name to the system's wide calls in the \\?\ form, which every Windows takes
// whether it has opted in to long names or not.
TEST(Profiles, NamesLongerThan260Characters) {
  std::string deep(60, 'd');
  for (char c : std::string("efgh")) deep += "/" + std::string(60, c);  // 304 characters
  Check({{{P("-test.outputdir=" + deep), "-test.cpuprofile=cpu.prof", "-test.trace=trace.json"},
          {deep},
          kOut,
          kErr,
          0,
          {{deep + "/cpu.prof", "pprof cpu"}, {deep + "/trace.json", "trace"}}}});

  // An absolute name: the run's directory as the executable names it (on drive C of the
  // wine prefix for the Windows build), then the 304 characters.
  TempDir dir;
  std::filesystem::create_directories(dir.Join(deep));
  std::string absolute = dir.path();
  if (TargetIsWindows()) {
    const std::filesystem::path drive = DriveCRoot();
    absolute = "C:/" + std::filesystem::relative(dir.path(), drive).generic_string();
  }
  RunResult r = RunTests({TargetPath("-test.cpuprofile=" + absolute + "/" + deep + "/cpu.prof")});
  EXPECT_EQ(r.out, kOut);
  EXPECT_EQ(r.err, kErr);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(PprofProblem(dir.Join(deep + "/cpu.prof"), "cpu"), "");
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
        {"out/trace.json", "run trace"},
        {"log.txt", "log+cpu"}}},
  });
}

// Outputs named alike all open the one file, each through a handle of its own, as on POSIX;
// none is refused because another holds the file.
TEST(Profiles, OutputsMayShareAFile) {
  Check({
      {{"-test.cpuprofile=same.prof", "-test.trace=same.prof"},
       {},
       kOut,
       kErr,
       0,
       {{"same.prof", "*"}}},
      {{"-test.trace=same.prof", "-test.testlogfile=same.prof"},
       {},
       kOut,
       kErr,
       0,
       {{"same.prof", "*"}}},
      // The memory profile is created at the end, while the others still hold the file.
      {{"-test.outputdir=out", "-test.cpuprofile=same.prof", "-test.trace=same.prof",
        "-test.memprofile=same.prof", "-test.testlogfile=" + P("out/same.prof")},
       {"out"},
       kOut,
       kErr,
       0,
       {{"out/same.prof", "*"}}},
  });
}

// Another program may remove an output while the run writes it, as on POSIX: the run goes
// on, and the file is gone once the run has closed it.
TEST(Profiles, AnotherProgramMayRemoveAnOutputDuringTheRun) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  // The alarm ends the busy cycles after a time that leaves room for starting the remover
  // (under wine, a second wine program).
  std::vector<std::string> args = BusyCycleArgs();
  args.push_back("-test.timeout=5s");
  args.push_back("-test.cpuprofile=cpu.prof");
  std::atomic<bool> ended{false};
  RunResult run;
  std::thread runner([&] {
    run = RunTests(args, options);
    ended = true;
  });
  // Waits for `done`, or for `limit` to pass.
  auto await = [](std::chrono::seconds limit, auto done) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  await(std::chrono::seconds(60), [&] { return FileExists(dir.Join("cpu.prof")) || ended; });
  RunResult removal = TargetIsWindows() ? RunProgram("cmd", {"/c", "del", "cpu.prof"}, options)
                                        : RunProgram("rm", {"cpu.prof"}, options);
  bool during = !ended;
  runner.join();
  EXPECT_TRUE(during) << "the run ended before the removal; it needs a longer timeout here";
  EXPECT_EQ(removal.status, 0);
  EXPECT_EQ(removal.out + removal.err, "");
  EXPECT_EQ(run.status, 2) << run.err.substr(0, 500);
  if (TargetIsWindows()) {
    // The removed file goes with the last handle to it. Windows closes a program's handles
    // before the program counts as ended; wine's server closes them when it notices the
    // end, which may come a moment after the parent has seen it.
    await(std::chrono::seconds(20), [&] { return FilesUnder(dir.path()).empty(); });
  }
  EXPECT_EQ(FilesUnder(dir.path()), std::vector<std::string>{});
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
  const std::vector<ProfileCase> cases = {
      // The run goes on to its verdict and usual status.
      {{"-test.outputdir=out", "-test.cpuprofile=cpu.prof"},
       {},
       kOut,
       Line("open " + P("out/cpu.prof") + no_dir) + kWarning,
       0,
       {}},
      {{P("-test.outputdir=out/"), "-test.cpuprofile=cpu.prof"},
       {},
       kOut,
       Line("open " + P("out//cpu.prof") + no_dir) + kWarning,
       0,
       {}},
      {{"-test.outputdir=out", "-test.trace=trace.json"},
       {},
       kOut,
       Line("open " + P("out/trace.json") + no_dir) + kWarning,
       0,
       {}},
      // A failed CPU profile skips the later preparation: no trace, no refusal, no log.
      {{"-test.outputdir=out", "-test.cpuprofile=cpu.prof", "-test.trace={dir}/trace.json",
        "-test.coverprofile=c.out", "-test.testlogfile=log.txt", "-test.paniconexit0"},
       {},
       kOut,
       Line("open " + P("out/cpu.prof") + no_dir) + kWarning,
       0,
       {}},
      {{"-test.cpuprofile=cpu.prof", "-test.outputdir=out", "-test.trace=trace.json",
        "-test.testlogfile=log.txt"},
       {},
       kOut,
       Line("open " + P("out/cpu.prof") + no_dir) + kWarning,
       0,
       {}},
      // The test log file ends the process.
      {{P("-test.testlogfile=missing/log.txt")},
       {},
       "",
       Line("open " + P("missing/log.txt") + no_dir),
       2,
       {}},
  };
  Check(cases);
  // POSIX looks for the directory out; Windows takes out\.. away before it looks.
  if (TargetIsWindows()) {
    Check({{{"-test.outputdir=out", P("-test.cpuprofile=../cpu.prof")},
            {},
            kOut,
            kErr,
            0,
            {{"cpu.prof", "pprof cpu"}}}});
  } else {
    Check({{{"-test.outputdir=out", "-test.cpuprofile=../cpu.prof"},
            {},
            kOut,
            Line("open out/../cpu.prof" + no_dir) + kWarning,
            0,
            {}}});
  }
}

TEST(Profiles, FailuresInTheClosingSteps) {
  const std::string no_dir = std::string(": ") + kNoDir;
  Check({
      // After the verdict line: the message, then status 2.
      {{"-test.outputdir=out", "-test.memprofile=mem.prof"},
       {},
       kOut,
       kWarning + Line("open " + P("out/mem.prof") + no_dir),
       2,
       {}},
      {{"-test.v=tojson", "-test.outputdir=out", "-test.memprofile=mem.prof"},
       {},
       std::string(kWarning) + "\x16PASS\n" + Line("open " + P("out/mem.prof") + no_dir),
       "",
       2,
       {}},
      // A failed allocation profile leaves the later profiles unwritten.
      {{"-test.outputdir=out", "-test.memprofile=mem.prof", "-test.blockprofile={dir}/b.prof"},
       {},
       kOut,
       kWarning + Line("open " + P("out/mem.prof") + no_dir),
       2,
       {}},
      {{P("-test.blockprofile=missing/b.prof")},
       {},
       kOut,
       kWarning + Line("open " + P("missing/b.prof") + no_dir),
       2,
       {}},
      {{P("-test.mutexprofile=missing/m.prof")},
       {},
       kOut,
       kWarning + Line("open " + P("missing/m.prof") + no_dir),
       2,
       {}},
      // The test log is ended first: its failure leaves the CPU profile empty.
      {{"-test.testlogfile=/dev/full", "-test.cpuprofile=cpu.prof", "-test.memprofile=mem.prof"},
       {},
       kOut,
       kWarning + Line("can't write /dev/full: write /dev/full: " + std::string(kNoSpace)),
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

}  // namespace
}  // namespace e2e
