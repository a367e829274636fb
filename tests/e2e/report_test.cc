// run-report end to end, on runs of the built executable: the events it writes, its exit
// status, and the JUnit report as an independent XML reader (xmllint) sees it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/runner.h"
#include "support/json_reader.h"

namespace e2e {
namespace {

using testing_json::Value;

constexpr char kPackage[] = "brindlemoor/tarnwick/tests";
constexpr char kPosixNoDir[] = "No such file or directory";

std::string TestsExe() { return std::getenv("TARN_TESTS_EXE"); }

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What xmllint prints for an XPath expression over `file`, or "xmllint failed: ..." when
// the file is no well-formed XML.
std::string XPath(const std::string& file, const std::string& expression) {
  std::string command =
      "xmllint --xpath " + ShellQuote(expression) + " " + ShellQuote(file) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "xmllint failed: cannot run it";
  std::string output;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) output.append(chunk, n);
  int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "xmllint failed: " + output;
  // xmllint ends what it prints with a line feed of its own.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::string Member(const Value& object, const std::string& key) {
  const Value* value = object.Find(key);
  if (value == nullptr) return "<missing>";
  switch (value->kind) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kString:
      return value->text;
    case Value::Kind::kNumber:
      return std::to_string(static_cast<long long>(value->number));
    case Value::Kind::kBool:
      return value->boolean ? "true" : "false";
    default:
      return "<value>";
  }
}

struct Events {
  std::vector<Value> all;  // start, the run's events, end
  // The run's events, one line each: "type[ kind or result]|text", a fatal report by its
  // first line.
  std::vector<std::string> dump;
  std::string output;  // the run's bytes put back together from the events
};

// Parses every line of run-report's standard output; a line that is no JSON object fails
// the test.
Events ReadEvents(const std::string& out) {
  Events events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    testing_json::Reader reader(line);
    std::optional<Value> value = reader.ReadDocument();
    EXPECT_TRUE(value && value->kind == Value::Kind::kObject)
        << "not a JSON object: " << line << ": " << reader.error();
    if (!value) continue;
    events.all.push_back(*value);
    std::string type = Member(*value, "event");
    std::string text = Member(*value, "text");
    if (type == "start" || type == "end") continue;
    if (type == "output") {
      events.dump.push_back("output|" + text);
      events.output += text + "\n";
    } else if (type == "error") {
      events.dump.push_back("error " + Member(*value, "kind") + "|" + text);
      if (text.rfind("panic: ", 0) != 0) events.output += text + "\n";
    } else if (type == "verdict") {
      events.dump.push_back("verdict " + Member(*value, "result") + "|" + text);
      events.output += "\x16" + text + "\n";
    } else if (type == "fatal") {
      events.dump.push_back("fatal|" + text.substr(0, text.find('\n')));
      events.output += text;
    } else {
      ADD_FAILURE() << "unknown event: " << line;
    }
  }
  return events;
}

// "{usage}" in a list of expected events stands for the usage listing, one line each.
std::vector<std::string> Expand(const std::vector<std::string>& events) {
  std::vector<std::string> expanded;
  for (const std::string& event : events) {
    if (event != "{usage}") {
      expanded.push_back(event);
      continue;
    }
    std::istringstream listing(UsageListing());
    for (std::string line; std::getline(listing, line);) expanded.push_back("output|" + line);
  }
  return expanded;
}

RunOptions In(const std::string& cwd, const std::string& input = "") {
  RunOptions options;
  options.cwd = cwd;
  options.input = input;
  return options;
}

std::string Timeout() { return "-test.timeout=20ms"; }

// Tens of thousands of CPU-list entries, each checking a large -test.run, keep the test
// cycles busy for far longer than the timeout, however fast the machine.
std::vector<std::string> BusyWords() {
  std::string cpus = "-test.cpu=1";
  for (int i = 0; i < 60000; ++i) cpus += ",1";
  std::string run = "-test.run=";
  for (int i = 0; i < 10000; ++i) run += "a/b|";
  return {cpus, run, Timeout()};
}

struct Case {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> events;
  std::string saved_status_from;  // where a saved run's status comes from
  std::string error_message;      // the JUnit <error>'s message; empty: no <error>
  std::string error_type;
};

std::vector<Case> Cases() {
  const std::string warning = "output|testing: warning: no tests to run";
  const std::string pass = "verdict pass|PASS";
  return {
      {"no arguments", {}, 0, {warning, pass}, "verdict", "", ""},
      {"usage error",
       {"-test.x"},
       2,
       {"error usage|flag provided but not defined: -test.x", "{usage}"},
       "error",
       "flag provided but not defined: -test.x",
       "usage"},
      {"invalid pattern",
       {"-test.run=a["},
       1,
       {"error pattern|testing: invalid regexp for element 0 of -test.run (\"a[\"): error "
        "parsing regexp: missing closing ]: `[`"},
       "error",
       "testing: invalid regexp for element 0 of -test.run (\"a[\"): error parsing regexp: "
       "missing closing ]: `[`",
       "pattern"},
      {"refused coverage flag",
       {"-test.coverprofile=c.out"},
       2,
       {"error coverage|testing: cannot use -test.coverprofile because test binary was not "
        "built with coverage enabled"},
       "error",
       "testing: cannot use -test.coverprofile because test binary was not built with coverage "
       "enabled",
       "coverage"},
      // The allocation profile is written after the verdict: its failure fails the run.
      {"missing output directory",
       {"-test.outputdir=missing", "-test.memprofile=mem.prof"},
       2,
       {warning, pass, "error file|testing: open missing/mem.prof: " + std::string(kPosixNoDir)},
       "error",
       "testing: open missing/mem.prof: " + std::string(kPosixNoDir),
       "file"},
      // The CPU profile is begun before the run, which goes on without it and passes.
      {"missing output directory, CPU profile",
       {"-test.outputdir=missing", "-test.cpuprofile=cpu.prof"},
       0,
       {"error file|testing: open missing/cpu.prof: " + std::string(kPosixNoDir), warning, pass},
       "verdict",
       "",
       ""},
      {"timeout",
       BusyWords(),
       2,
       {"error timeout|panic: test timed out after 20ms", "fatal|panic: test timed out after 20ms"},
       "error",
       "panic: test timed out after 20ms",
       "timeout"},
  };
}

TEST(RunReport, RunsTheProgram) {
  // The cases name POSIX paths, messages and shells; run-report.exe is not run here.
  if (TargetIsWindows()) GTEST_SKIP() << "run-report's end-to-end cases are POSIX ones";
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string junit = dir.Join("report.xml");
    std::vector<std::string> words = {"--junit", junit, "--", TestsExe()};
    words.insert(words.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram(ReportExe(), words, In(dir.path()));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");

    Events events = ReadEvents(r.out);
    ASSERT_GE(events.all.size(), 2u) << r.out;
    const Value& start = events.all.front();
    const Value& end = events.all.back();
    EXPECT_EQ(Member(start, "event"), "start");
    EXPECT_EQ(Member(start, "package"), kPackage);
    EXPECT_EQ(Member(start, "program"), TestsExe());
    std::vector<std::string> args = {"-test.v=tojson"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> event_args;
    if (const Value* list = start.Find("args")) {
      for (const Value& arg : list->items) event_args.push_back(arg.text);
    }
    EXPECT_EQ(event_args, args);
    EXPECT_TRUE(std::regex_match(Member(start, "time"),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)")));
    EXPECT_EQ(events.dump, Expand(c.events));
    EXPECT_EQ(Member(end, "event"), "end");
    EXPECT_EQ(Member(end, "verdict"), c.status == 0 ? "pass" : "fail");
    EXPECT_EQ(Member(end, "status"), std::to_string(c.status));
    EXPECT_EQ(Member(end, "status_from"), "process");
    const Value* elapsed = end.Find("elapsed");
    ASSERT_TRUE(elapsed != nullptr && elapsed->kind == Value::Kind::kNumber);
    EXPECT_GT(elapsed->number, 0);
    if (c.name == "timeout") {
      const Value& fatal = events.all[events.all.size() - 2];
      EXPECT_EQ(Member(fatal, "message"), "test timed out after 20ms");
      EXPECT_NE(Member(fatal, "text").find("\nthread "), std::string::npos);
    }

    // The JUnit report, as xmllint reads it.
    EXPECT_EQ(XPath(junit, "count(/testsuites/testsuite)"), "1");
    EXPECT_EQ(XPath(junit, "string(/testsuites/testsuite/@name)"), kPackage);
    EXPECT_EQ(XPath(junit, "string(/testsuites/testsuite/@tests)"), "0");
    EXPECT_EQ(XPath(junit, "count(//testcase)"), "0");
    double time = std::stod(XPath(junit, "string(/testsuites/testsuite/@time)"));
    EXPECT_NEAR(time, elapsed->number, 1e-6);
    bool failed = !c.error_message.empty();
    EXPECT_EQ(XPath(junit, "string(/testsuites/testsuite/@errors)"), failed ? "1" : "0");
    EXPECT_EQ(XPath(junit, "count(/testsuites/testsuite/error)"), failed ? "1" : "0");
    if (failed) {
      EXPECT_EQ(XPath(junit, "string(/testsuites/testsuite/error/@message)"), c.error_message);
      EXPECT_EQ(XPath(junit, "string(/testsuites/testsuite/error/@type)"), c.error_type);
    }
    // The output whole, the frame marker in its escaped form.
    std::string output = std::regex_replace(events.output, std::regex("\x16"), "\\x16");
    EXPECT_EQ(XPath(junit, "string(/testsuites/testsuite/system-out)"), output);
    // Only the report is left: its temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST(RunReport, ReadsASavedRun) {
  // The cases name POSIX paths, messages and shells; run-report.exe is not run here.
  if (TargetIsWindows()) GTEST_SKIP() << "run-report's end-to-end cases are POSIX ones";
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args = {"-test.v=tojson"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = RunTests(args, In(dir.path()));
    ASSERT_EQ(run.status, c.status);
    // In converter mode everything goes to standard output, except what comes before the
    // switch or from the fatal report: never both in one run.
    ASSERT_TRUE(run.out.empty() || run.err.empty());
    std::string saved = dir.Join("saved.txt");
    std::ofstream(saved, std::ios::binary) << run.out << run.err;

    RunResult r = RunProgram(ReportExe(), {}, In(dir.path(), saved));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
    Events events = ReadEvents(r.out);
    ASSERT_GE(events.all.size(), 2u) << r.out;
    EXPECT_EQ(Member(events.all.front(), "program"), "null");
    EXPECT_EQ(Member(events.all.front(), "time"), "null");
    EXPECT_EQ(events.dump, Expand(c.events));
    EXPECT_EQ(events.output, run.out + run.err);
    const Value& end = events.all.back();
    EXPECT_EQ(Member(end, "status"), std::to_string(c.status));
    EXPECT_EQ(Member(end, "status_from"), c.saved_status_from);
    EXPECT_EQ(Member(end, "elapsed"), "null");
  }
}

TEST(RunReport, SavedRunCutOff) {
  // The cases name POSIX paths, messages and shells; run-report.exe is not run here.
  if (TargetIsWindows()) GTEST_SKIP() << "run-report's end-to-end cases are POSIX ones";
  TempDir dir;
  std::string saved = dir.Join("saved.txt");
  std::ofstream(saved, std::ios::binary) << "testing: warning: no tests to run\n";
  std::string junit = dir.Join("report.xml");
  RunResult r = RunProgram(ReportExe(), {"--junit=" + junit}, In("", saved));
  EXPECT_EQ(r.status, 1);
  Events events = ReadEvents(r.out);
  ASSERT_FALSE(events.all.empty());
  EXPECT_EQ(Member(events.all.back(), "status"), "null");
  EXPECT_EQ(Member(events.all.back(), "cut_off"), "true");
  EXPECT_EQ(XPath(junit, "string(/testsuites/testsuite/error/@message)"),
            "the run was cut off before it showed its status");
  EXPECT_EQ(XPath(junit, "count(/testsuites/testsuite/@time)"), "0");
}

// Any program's end: its status, or the signal that ended it, is run-report's and the
// JUnit error's. (A -test.v word keeps the converter flag away from the shell.)
TEST(RunReport, EndsOfOtherPrograms) {
  // The cases name POSIX paths, messages and shells; run-report.exe is not run here.
  if (TargetIsWindows()) GTEST_SKIP() << "run-report's end-to-end cases are POSIX ones";
  struct End {
    std::string script;
    int status;
    std::vector<std::string> events;
    std::string signal;
    std::string message;
  };
  const std::vector<End> ends = {
      {"echo out; echo err >&2; exit 3",
       3,
       {"output|out", "output|err"},
       "<missing>",
       "exit status 3"},
      {"printf 'testing: open x: y\\n'; kill -9 $$",
       137,
       {"error file|testing: open x: y"},
       "9",
       "ended by signal 9"},
  };
  for (const End& e : ends) {
    SCOPED_TRACE(e.script);
    TempDir dir;
    std::string junit = dir.Join("report.xml");
    RunResult r =
        RunProgram(ReportExe(), {"--junit", junit, "--", "sh", "-c", e.script, "-test.v"});
    EXPECT_EQ(r.status, e.status);
    Events events = ReadEvents(r.out);
    ASSERT_FALSE(events.all.empty());
    EXPECT_EQ(events.dump, e.events);
    EXPECT_EQ(Member(events.all.back(), "status"), std::to_string(e.status));
    EXPECT_EQ(Member(events.all.back(), "signal"), e.signal);
    EXPECT_EQ(XPath(junit, "string(/testsuites/testsuite/error/@message)"), e.message);
    EXPECT_EQ(XPath(junit, "string(/testsuites/testsuite/error/@type)"), "status");
  }
}

// run-report's own failures: a message, status 2, and no report under its final name.
TEST(RunReport, OwnFailures) {
  // The cases name POSIX paths, messages and shells; run-report.exe is not run here.
  if (TargetIsWindows()) GTEST_SKIP() << "run-report's end-to-end cases are POSIX ones";
  TempDir dir;
  std::filesystem::create_directories(dir.Join("taken/x"));
  struct Failure {
    std::vector<std::string> words;
    std::string input;
    std::string message;  // the first line on standard error
    bool ran;             // the events of the run were written
  };
  const std::vector<Failure> failures = {
      {{"-x"}, "", "run-report: unknown option: -x", false},
      {{"--junit"}, "", "run-report: option --junit needs a value", false},
      {{"--", "/nonexistent/program"},
       "",
       "run-report: cannot start /nonexistent/program: " + std::string(kPosixNoDir),
       false},
      {{"--junit", dir.Join("missing/r.xml"), "--", TestsExe()},
       "",
       "run-report: cannot write " + dir.Join("missing/r.xml") + ": " + kPosixNoDir,
       false},
      // The report's name is taken by a directory: the rename fails after the run.
      {{"--junit", dir.Join("taken"), "--", TestsExe()},
       "",
       "run-report: cannot write " + dir.Join("taken") + ": Is a directory",
       true},
      {{}, dir.path(), "run-report: cannot read standard input: Is a directory", false},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(testing::PrintToString(f.words));
    RunResult r = RunProgram(ReportExe(), f.words, In("", f.input));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), f.message);
    EXPECT_EQ(r.out.find("\"event\":\"end\"") != std::string::npos, f.ran) << r.out;
    EXPECT_FALSE(FileExists(dir.Join("missing")));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"taken"});
  }
}

}  // namespace
}  // namespace e2e
