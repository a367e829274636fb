// The preparation steps over fakes: what each setting starts, in what order, and how each
// failure ends the preparation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "profiles/steps_fixture.h"

namespace harness::profiles {
namespace {

// A single look at the journal after both calls covers both: with default settings not even the
// guard or the profile endings are asked for.
TEST_F(StepsTest, NothingRequestedDoesNothing) {
  EXPECT_EQ(Steps().Prepare(), std::nullopt);
  EXPECT_EQ(Steps().Close(), std::nullopt);
  EXPECT_EQ(journal_.Take(), Entries{});
  EXPECT_EQ(err_.text(), "");
}

// Every step is switched on at once to fix the order across provider, platform and files. The
// rates are values that can be recognised in the journal.
TEST_F(StepsTest, EverythingRequestedRunsInOrder) {
  settings_.outputdir = dir_;
  settings_.memprofilerate = 1;
  settings_.cpuprofile = "cpu.prof";
  settings_.trace = "trace.json";
  settings_.blockprofile = "block.prof";
  // Zero is passed on as "block rate 0". This differs from memprofilerate, where zero leaves the
  // rate alone, and only a negative value skips the blocking profile.
  settings_.blockprofilerate = 0;
  settings_.mutexprofile = "mutex.prof";
  settings_.mutexprofilefraction = 7;
  // This setting leaves no entry in the preparation journal, because the allocation profile's file
  // is created in Close.
  settings_.memprofile = "mem.prof";
  // The test log needs its full path here, since the output directory is not applied to it.
  settings_.testlogfile = In("log.txt");
  settings_.paniconexit0 = true;

  EXPECT_EQ(Steps().Prepare(), std::nullopt);
  // The allocation rate is set before anything else begins and the guard comes last, after every
  // step that can fail.
  EXPECT_EQ(journal_.Take(), (Entries{
                                 "mem rate 1",
                                 "create " + In("cpu.prof"),
                                 "begin cpu profile",
                                 "create " + In("trace.json"),
                                 "begin trace",
                                 "block rate 0",
                                 "mutex fraction 7",
                                 "create " + In("log.txt"),
                                 "begin test log",
                                 "guard on",
                             }));
  // The CPU profile begins before the tracer does, so no instant for its start is expected, while
  // the test log begins later and leaves one.
  EXPECT_EQ(platform_.trace.Take(), (Entries{"trace begun", "instant test log begun"}));

  EXPECT_EQ(Steps().Close(), std::nullopt);
  // The log ends first, then the CPU profile and the tracer, and only then are the three remaining
  // profiles written. Free memory is returned just before the allocation profile alone. No close
  // is expected for cpu.prof or trace.json.
  EXPECT_EQ(journal_.Take(), (Entries{
                                 "end test log",
                                 "close " + In("log.txt"),
                                 "end cpu profile",
                                 "end trace",
                                 "create " + In("mem.prof"),
                                 "return free memory",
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
  // Both instants can appear because the tracer is ended after the test log and the CPU profile.
  EXPECT_EQ(platform_.trace.Take(),
            (Entries{"instant test log ended", "instant cpu profile ended", "trace ended"}));
  EXPECT_EQ(err_.text(), "");
  EXPECT_EQ(ReadAll(In("cpu.prof")), "cpu profile");
  EXPECT_EQ(ReadAll(In("trace.json")), "[trace]");
  EXPECT_EQ(ReadAll(In("log.txt")), "# test log\n");
  EXPECT_EQ(ReadAll(In("mem.prof")), "allocs profile");
  EXPECT_EQ(ReadAll(In("block.prof")), "block profile");
  EXPECT_EQ(ReadAll(In("mutex.prof")), "mutex profile");
}

// The directory "out" does not exist, so joining the log's name to it would make the creation
// fail. The relative name must resolve against the working directory instead.
TEST_F(StepsTest, TestLogNameIsUsedUnchanged) {
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  settings_.outputdir = "out";
  settings_.testlogfile = "log.txt";
  EXPECT_EQ(Steps().Prepare(), std::nullopt);
  EXPECT_EQ(Steps().Close(), std::nullopt);
  EXPECT_EQ(journal_.Take(),
            (Entries{"create log.txt", "begin test log", "end test log", "close log.txt"}));
  EXPECT_EQ(ReadAll(In("log.txt")), "# test log\n");
  // The working directory belongs to the whole process, so the test leaves the temporary directory
  // before the fixture removes it.
  ASSERT_EQ(chdir("/"), 0);
}

// Settings that leave a step out, each with the whole journal of both step sequences.
struct SkipCase {
  const char* label;
  void (*adjust)(flags::Settings&);
  Entries want;
};

TEST_F(StepsTest, RatesAndProfilesFollowTheirSettings) {
  // An empty expected journal means that neither Prepare nor Close called anything for that
  // setting.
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
         // The file is named, yet a negative rate cancels the whole profile: no rate is set in
         // Prepare and no file is created in Close.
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
         // An empty value counts as not given, whereas "cov" or "c.out" ends the preparation with
         // status 2 in the failure cases below.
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
    // Each case needs its own object, because the profile part of Close runs once per object. The
    // journal is shared and is emptied by Take at the end of each round.
    ProfileSteps steps(settings, provider_, platform_, '/');
    EXPECT_EQ(steps.Prepare(), std::nullopt);
    EXPECT_EQ(steps.Close(), std::nullopt);
    EXPECT_EQ(journal_.Take(), c.want);
    EXPECT_EQ(err_.text(), "");
  }
}

// A failure in the preparation: the message, the outcome, and the whole journal.
struct PrepareFailure {
  const char* label;
  void (*adjust)(flags::Settings&, FakeProvider&, FakePlatform&);
  const char* want_err;  // "DIR" stands for the test's directory
  // nullopt means that the remaining steps were skipped but the run is not ended, while a number
  // is the status to end with.
  EarlyEnd want_outcome;
  std::vector<const char*> want;
};

// The failures fall into two groups. Profile and trace failures print a message, skip the rest and
// return nullopt; refused coverage settings and a test log that cannot be created return 2.
TEST_F(StepsTest, PreparationFailures) {
  // Each case also sets settings of later steps, to show that those steps are skipped.
  const PrepareFailure cases[] = {
      {"cpu profile file in a missing directory",
       [](flags::Settings& s, FakeProvider&, FakePlatform&) {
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
       [](flags::Settings& s, FakeProvider& d, FakePlatform&) {
         s.outputdir = "DIR";
         s.cpuprofile = "cpu.prof";
         s.trace = "trace.json";
         s.testlogfile = "DIR/log.txt";
         // The file is created before the profiler is asked to start, so a refusal must also close
         // it, as the last expected entry shows.
         d.cpu_error = "cpu profiling already in use";
       },
       "testing: can't start cpu profile: cpu profiling already in use\n",
       std::nullopt,
       {"create DIR/cpu.prof", "begin cpu profile", "close DIR/cpu.prof"}},
      {"trace file in a missing directory",
       [](flags::Settings& s, FakeProvider&, FakePlatform&) {
         s.outputdir = "DIR";
         s.cpuprofile = "cpu.prof";
         // The CPU profile is already running when this fails. Prepare does not end it, so no "end
         // cpu profile" is expected here; Close is what asks for that.
         s.trace = "missing/trace.json";
         s.mutexprofile = "m.prof";
         s.testlogfile = "DIR/log.txt";
       },
       "testing: open DIR/missing/trace.json: No such file or directory\n",
       std::nullopt,
       {"create DIR/cpu.prof", "begin cpu profile", "create DIR/missing/trace.json"}},
      {"tracer refuses",
       [](flags::Settings& s, FakeProvider&, FakePlatform& p) {
         s.trace = "DIR/trace.json";
         s.testlogfile = "DIR/log.txt";
         // The fake journals "begin trace" before it returns this error, so the call is expected
         // in the journal along with the close of the file.
         p.trace_error = "execution tracer already enabled";
       },
       "testing: can't start tracing: execution tracer already enabled\n",
       std::nullopt,
       {"create DIR/trace.json", "begin trace", "close DIR/trace.json"}},
      {"coverage profile",
       [](flags::Settings& s, FakeProvider&, FakePlatform&) {
         s.cpuprofile = "DIR/cpu.prof";
         // No rate is set in this case, so the expected "block rate 1" is the default that the
         // settings carry.
         s.blockprofile = "b.prof";
         // Both coverage settings are given, and the message names coverprofile, so that one is
         // tested first. The check comes after the profiles have begun and before the test log is
         // created.
         s.coverprofile = "c.out";
         s.coverdir = "cov";
         s.testlogfile = "DIR/log.txt";
         s.paniconexit0 = true;
       },
       "testing: cannot use -test.coverprofile because test binary was not built with coverage "
       "enabled\n",
       2,
       {"create DIR/cpu.prof", "begin cpu profile", "block rate 1"}},
      {"coverage directory",
       [](flags::Settings& s, FakeProvider&, FakePlatform&) {
         s.coverdir = "cov";
         s.testlogfile = "DIR/log.txt";
       },
       "testing: cannot use -test.coverdir because test binary was not built with coverage "
       "enabled\n",
       2,
       {}},
      {"test log file in a missing directory",
       [](flags::Settings& s, FakeProvider&, FakePlatform&) {
         s.outputdir = "DIR";
         // The expected entry is "create missing/log.txt" without the output directory, so this
         // relies on the working directory having no "missing" in it.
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
    FakeProvider provider(journal_);
    FakePlatform platform(journal_);
    base::StringStream& err = platform.err;
    c.adjust(settings, provider, platform);
    // Only these four settings are expanded, so a case must not put "DIR" into the block or mutex
    // profile names.
    for (std::string* text :
         {&settings.outputdir, &settings.cpuprofile, &settings.trace, &settings.testlogfile}) {
      *text = ExpandDir(*text, dir_);
    }
    ProfileSteps steps(settings, provider, platform, '/');
    EXPECT_EQ(steps.Prepare(), c.want_outcome);
    EXPECT_EQ(err.text(), ExpandDir(c.want_err, dir_));
    Entries want;
    for (const char* entry : c.want) want.push_back(ExpandDir(entry, dir_));
    // Comparing the whole journal shows the skipped steps as well as the ones that ran, and
    // empties it for the next case.
    EXPECT_EQ(journal_.Take(), want);
    // All cases share one directory, so a log file wrongly created by one of them would also fail
    // the cases after it.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/log.txt")) << "no test log file is created";
  }
}

}  // namespace
}  // namespace harness::profiles
