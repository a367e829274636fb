// run-report end to end, on runs of the built executable and on both builds (the Windows
// pair under wine): the events it writes, its exit status, and the JUnit report as an
// independent XML reader (xmllint) sees it, valid against the schema of what CI systems'
// readers accept, with counts that follow its one test case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/runner.h"
#include "support/json_reader.h"
#include "support/xml_check.h"

namespace e2e {
namespace {

using testing_json::Value;
using testing_xml::XPath;

constexpr char kPackage[] = "brindlemoor/tarnwick/tests";
constexpr char kSuite[] = "/testsuites/testsuite";
constexpr char kCase[] = "/testsuites/testsuite/testcase";

std::string TestsExe() { return std::getenv("TARN_TESTS_EXE"); }

// The program as run-report is told to start it: on Windows by its DOS name, which the
// system's own rules find (and which tests.exe then names in its usage listing).
std::string ProgramWord() {
  const char* name = std::getenv("TARN_TESTS_PROGRAM_NAME");
  return TargetIsWindows() && name != nullptr ? name : TestsExe();
}

// The machine's name as the report should give it: on Windows the host's own name, without
// the domain that a Linux host's name may hold.
std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof(name) - 1);
  std::string host = name;
  return TargetIsWindows() ? host.substr(0, host.find('.')) : host;
}

std::string FromBase64(const std::string& text) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned group = 0;
  int bits = 0;
  for (char c : text) {
    size_t value = kDigits.find(c);
    if (value == std::string::npos) break;
    group = group << 6 | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return bytes;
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

// A text of the run's exactly: from its base64 field when it has one.
std::string Bytes(const Value& event, const std::string& key, const std::string& bytes_key) {
  const Value* exact = event.Find(bytes_key);
  return exact != nullptr ? FromBase64(exact->text) : Member(event, key);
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
    std::string bytes = Bytes(*value, "text", "bytes");
    if (type == "start" || type == "end") continue;
    if (type == "output") {
      events.dump.push_back("output|" + text);
      events.output += bytes + "\n";
    } else if (type == "error") {
      events.dump.push_back("error " + Member(*value, "kind") + "|" + text);
      if (text.rfind("panic: ", 0) != 0) events.output += bytes + "\n";
    } else if (type == "verdict") {
      events.dump.push_back("verdict " + Member(*value, "result") + "|" + text);
      events.output += "\x16" + bytes + "\n";
    } else if (type == "fatal") {
      events.dump.push_back("fatal|" + text.substr(0, text.find('\n')));
      events.output += bytes;
    } else {
      ADD_FAILURE() << "unknown event: " << line;
    }
  }
  return events;
}

// The start event's arguments, exactly.
std::vector<std::string> StartArgs(const Value& start) {
  std::vector<std::string> args;
  const Value* exact = start.Find("args_bytes");
  if (const Value* list = exact != nullptr ? exact : start.Find("args")) {
    for (const Value& arg : list->items) {
      args.push_back(exact != nullptr ? FromBase64(arg.text) : arg.text);
    }
  }
  return args;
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

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The run's bytes as the report carries them, for the bytes that these runs print: control
// characters other than tab, line feed and carriage return, and the byte 0xFF, which UTF-8
// never has, in the \xHH notation; U+FFFE and U+FFFF, which XML forbids, as \ufffe and
// \uffff.
std::string XmlShown(const std::string& bytes) {
  std::string shown;
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (bytes.compare(i, 3, "\xEF\xBF\xBE") == 0 || bytes.compare(i, 3, "\xEF\xBF\xBF") == 0) {
      shown += bytes[i + 2] == '\xBE' ? "\\ufffe" : "\\uffff";
      i += 2;
    } else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFF) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02x", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

RunOptions In(const std::string& cwd, const std::string& input = "") {
  RunOptions options;
  options.cwd = cwd;
  options.input = input;
  // Wine reads the words it hands a Windows program in the locale's encoding.
  options.env = {"LC_ALL=C.UTF-8"};
  return options;
}

// A flag name that the parser's message repeats as it is: the frame marker, a line feed,
// markup, control characters, a character that XML forbids, and a byte that is never UTF-8
// (a character on Windows, whose command line holds characters, not bytes).
std::string HostileWord() {
  return std::string("-x\x16PASS\n</testcase>]]>&\x01\"\xEF\xBF\xBE") +
         (TargetIsWindows() ? "\xC3\xBF" : "\xFF");
}

// The same as the events' JSON text shows it: a byte that is not UTF-8 reads U+FFFD.
std::string HostileText() {
  std::string word = HostileWord();
  if (!TargetIsWindows()) word.replace(word.size() - 1, 1, "\xEF\xBF\xBD");
  return word;
}

struct Case {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> events;  // kNoDir for the system's reason
  std::string saved_status_from;    // where a saved run's status comes from
  std::string fault_message;        // the <error>'s message (as the run printed it); "": none
  std::string fault_type;
};

std::vector<Case> Cases() {
  const std::string warning = "output|testing: warning: no tests to run";
  const std::string pass = "verdict pass|PASS";
  const std::string pattern =
      "testing: invalid regexp for element 0 of -test.run (\"a[\"): error parsing regexp: "
      "missing closing ]: `[`";
  const std::string coverage =
      "testing: cannot use -test.coverprofile because test binary was not built with coverage "
      "enabled";
  const std::string open_failed =
      "testing: open " + TargetPath("missing/mem.prof") + ": " + std::string(kNoDir);
  const std::string cpu_open_failed =
      "testing: open " + TargetPath("missing/cpu.prof") + ": " + std::string(kNoDir);
  const std::string invalid_value = "invalid value \"x\" for flag -test.count: parse error";
  const std::string undefined = "flag provided but not defined: -test.x";
  const std::string hostile = "flag provided but not defined: " + HostileWord();
  std::vector<std::string> busy = BusyCycleArgs();
  busy.push_back("-test.timeout=20ms");
  return {
      {"no arguments", {}, 0, {warning, pass}, "verdict", "", ""},
      {"help request", {"-h"}, 0, {"{usage}"}, "help", "", ""},
      {"usage error",
       {"-test.count=x"},
       2,
       {"error usage|" + invalid_value, "{usage}"},
       "error",
       invalid_value,
       "usage"},
      {"undefined flag",
       {"-test.x"},
       2,
       {"error usage|" + undefined, "{usage}"},
       "error",
       undefined,
       "usage"},
      {"hostile bytes in a value",
       {HostileWord()},
       2,
       {"error usage|flag provided but not defined: " + HostileText(), "{usage}"},
       "error",
       hostile,
       "usage"},
      {"invalid pattern",
       {"-test.run=a["},
       1,
       {"error pattern|" + pattern},
       "error",
       pattern,
       "pattern"},
      {"refused coverage flag",
       {"-test.coverprofile=c.out"},
       2,
       {"error coverage|" + coverage},
       "error",
       coverage,
       "coverage"},
      // The allocation profile is written after the verdict: its failure fails the run.
      {"failed file step",
       {"-test.outputdir=missing", "-test.memprofile=mem.prof"},
       2,
       {warning, pass, "error file|" + open_failed},
       "error",
       open_failed,
       "file"},
      // The CPU profile is begun before the run, which goes on without it and passes.
      {"failed file step before the run",
       {"-test.outputdir=missing", "-test.cpuprofile=cpu.prof"},
       0,
       {"error file|" + cpu_open_failed, warning, pass},
       "verdict",
       "",
       ""},
      {"timeout",
       busy,
       2,
       {"error timeout|panic: test timed out after 20ms", "fatal|panic: test timed out after 20ms"},
       "error",
       "panic: test timed out after 20ms",
       "timeout"},
  };
}

// The events of the run, with the system's reasons as the run gave them.
void ExpectEvents(const Events& events, const Case& c) {
  std::string got = Lines(events.dump);
  EXPECT_EQ(got, Reconcile(got, Lines(Expand(c.events))));
}

// What every report must be: valid for CI systems' readers, with counts that follow its one
// test case, which is named for the run, fails exactly when the run did and carries the
// run's whole output.
void ExpectReport(const std::string& junit, const Case& c, const std::string& output) {
  ASSERT_TRUE(FileExists(junit));
  EXPECT_EQ(testing_xml::JUnitSchemaProblems(junit), "");
  bool passed = c.fault_message.empty();
  EXPECT_EQ(testing_xml::JUnitCountProblems(junit, passed), "");
  const std::string test_case = kCase;
  std::vector<std::string> got = testing_xml::XPaths(
      junit, {std::string(kSuite) + "/@name", test_case + "/@classname", test_case + "/@name",
              "count(//failure)", test_case + "/error/@message", test_case + "/error/@type",
              test_case + "/system-out"});
  EXPECT_EQ(got[0], kPackage);
  EXPECT_EQ(got[1], kPackage);
  EXPECT_EQ(got[2], "run");
  // Only a failed verdict is a <failure>, and these runs never reach one.
  EXPECT_EQ(got[3], "0");
  EXPECT_EQ(got[4], passed ? "" : XmlShown(Reconcile(got[4], c.fault_message)));
  EXPECT_EQ(got[5], c.fault_type);
  EXPECT_EQ(got[6], XmlShown(output));
}

TEST(RunReport, RunsTheProgram) {
  const std::string host = HostName();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> words = {"--junit", "report.xml", "--", ProgramWord()};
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
    EXPECT_EQ(Member(start, "program"), ProgramWord());
    std::vector<std::string> args = {"-test.v=tojson"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(StartArgs(start), args);
    std::string start_time = Member(start, "time");
    EXPECT_TRUE(
        std::regex_match(start_time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)")));
    ExpectEvents(events, c);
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

    std::string junit = dir.Join("report.xml");
    ExpectReport(junit, c, events.output);
    std::vector<std::string> got = testing_xml::XPaths(
        junit, {std::string(kCase) + "/@time", std::string(kSuite) + "/@time", "/testsuites/@time",
                std::string(kSuite) + "/@timestamp", std::string(kSuite) + "/@hostname"});
    // The run's time in milliseconds, on the root, the suite and the case alike.
    EXPECT_TRUE(std::regex_match(got[0], std::regex(R"(\d+\.\d{3})"))) << got[0];
    EXPECT_LE(std::fabs(std::atof(got[0].c_str()) - elapsed->number), 0.0005 + 1e-9);
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(got[2], got[0]);
    // The start in UTC, without a zone, and the machine it ran on.
    EXPECT_EQ(got[3], start_time.substr(0, 19));
    EXPECT_EQ(got[4], host);
    // Only the report is left: its temporary file is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST(RunReport, ReadsASavedRun) {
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
    std::ofstream(dir.Join("saved.txt"), std::ios::binary) << run.out << run.err;

    RunResult r =
        RunProgram(ReportExe(), {"--junit", "report.xml"}, In(dir.path(), dir.Join("saved.txt")));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
    Events events = ReadEvents(r.out);
    ASSERT_GE(events.all.size(), 2u) << r.out;
    EXPECT_EQ(Member(events.all.front(), "program"), "null");
    EXPECT_EQ(Member(events.all.front(), "time"), "null");
    ExpectEvents(events, c);
    EXPECT_EQ(events.output, run.out + run.err);
    const Value& end = events.all.back();
    EXPECT_EQ(Member(end, "status"), std::to_string(c.status));
    EXPECT_EQ(Member(end, "status_from"), c.saved_status_from);
    EXPECT_EQ(Member(end, "elapsed"), "null");

    std::string junit = dir.Join("report.xml");
    ExpectReport(junit, c, events.output);
    // When, how long and where a saved run ran, the report does not know.
    EXPECT_EQ(XPath(junit, "count(//@time | //@timestamp | //@hostname)"), "0");
  }
}

// Saved runs that no run of this executable prints, but that a cut-off run or another
// build's could: the status that they show, and their test case's fault.
TEST(RunReport, SavedRunsOfOtherEnds) {
  const struct {
    std::string name;
    std::string run;
    int status;
    std::string event_status;
    std::string element;
    std::string message;
    std::string text;  // the fault's text
  } saved_runs[] = {
      {"cut off", "testing: warning: no tests to run\n", 1, "null", "error",
       "the run was cut off before it showed its status",
       "the run was cut off before it showed its status"},
      {"failed verdict",
       "testing: warning: no tests to run\n\x16"
       "FAIL\n",
       1, "1", "failure", "exit status 1", "exit status 1"},
      {"fatal report", "panic: lost\n\nthread 1 [failing]:\n\tf [0x1]\n", 2, "2", "error",
       "panic: lost", "panic: lost\n\nthread 1 [failing]:\n\tf [0x1]\n"},
  };
  for (const auto& s : saved_runs) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    std::ofstream(dir.Join("saved.txt"), std::ios::binary) << s.run;
    RunResult r =
        RunProgram(ReportExe(), {"--junit=report.xml"}, In(dir.path(), dir.Join("saved.txt")));
    EXPECT_EQ(r.status, s.status);
    Events events = ReadEvents(r.out);
    ASSERT_FALSE(events.all.empty());
    EXPECT_EQ(Member(events.all.back(), "status"), s.event_status);
    EXPECT_EQ(Member(events.all.back(), "cut_off"),
              s.event_status == "null" ? "true" : "<missing>");

    std::string junit = dir.Join("report.xml");
    EXPECT_EQ(testing_xml::JUnitSchemaProblems(junit), "");
    EXPECT_EQ(testing_xml::JUnitCountProblems(junit, false), "");
    std::string fault = std::string(kCase) + "/" + s.element;
    EXPECT_EQ(testing_xml::XPaths(junit, {"count(" + fault + ")", fault + "/@message", fault}),
              (std::vector<std::string>{"1", s.message, s.text}));
  }
}

// Another program's end, as run-report reports it: its status (or the signal that ended it)
// is run-report's, the end event's and the JUnit error's. (A -test.v word keeps the
// converter flag away from the shell.)
struct OtherEnd {
  std::vector<std::string> command;
  int status;
  std::vector<std::string> events;
  std::string signal;  // the end event's, "<missing>" for none
  std::string message;
};

void ExpectOtherEnd(const OtherEnd& e) {
  TempDir dir;
  std::vector<std::string> words = {"--junit", "report.xml", "--"};
  words.insert(words.end(), e.command.begin(), e.command.end());
  words.push_back("-test.v");
  RunResult r = RunProgram(ReportExe(), words, In(dir.path()));
  EXPECT_EQ(r.status, e.status);
  Events events = ReadEvents(r.out);
  ASSERT_FALSE(events.all.empty());
  EXPECT_EQ(events.dump, e.events);
  EXPECT_EQ(Member(events.all.back(), "status"), std::to_string(e.status));
  EXPECT_EQ(Member(events.all.back(), "signal"), e.signal);
  std::string junit = dir.Join("report.xml");
  EXPECT_EQ(testing_xml::JUnitSchemaProblems(junit), "");
  EXPECT_EQ(testing_xml::JUnitCountProblems(junit, false), "");
  std::string error = std::string(kCase) + "/error";
  EXPECT_EQ(testing_xml::XPaths(junit, {error + "/@message", error + "/@type"}),
            (std::vector<std::string>{e.message, "status"}));
}

TEST(RunReport, StatusOfAnotherProgram) {
  if (TargetIsWindows()) {
    // cmd.exe's own words, which need no quoting. (Under wine, 3 would read as an abort's
    // status: a crash.)
    ExpectOtherEnd({{"cmd", "/c", "echo", "out&", "echo", "err>&2&", "exit", "4"},
                    4,
                    {"output|out\r", "output|err\r"},
                    "<missing>",
                    "exit status 4"});
  } else {
    ExpectOtherEnd({{"sh", "-c", "echo out; echo err >&2; exit 4"},
                    4,
                    {"output|out", "output|err"},
                    "<missing>",
                    "exit status 4"});
  }
}

TEST(RunReport, SignalThatEndsAnotherProgram) {
  if (TargetIsWindows()) {
    GTEST_SKIP() << "signals are POSIX's: a Windows process ends with an exit status alone";
  }
  ExpectOtherEnd({{"sh", "-c", "printf 'testing: open x: y\\n'; kill -9 $$"},
                  137,
                  {"error file|testing: open x: y"},
                  "9",
                  "ended by signal 9"});
}

// The program and its arguments reach it exactly as run-report was given them: on Windows
// through run-report's quoting of the command line and the program's splitting of it. The
// program lies in a directory whose name has a space; the executable names itself in its
// usage listing and quotes the value it rejects.
TEST(RunReport, ArgumentsThatNeedQuoting) {
  TempDir dir;
  std::filesystem::create_directories(dir.Join("with space"));
  std::string program = "with space/" + std::filesystem::path(TestsExe()).filename().string();
  std::filesystem::copy_file(TestsExe(), dir.Join(program));
  program = TargetPath(program);
  const struct {
    std::vector<std::string> args;
    std::string quoted;  // the value as the message quotes it
  } cases[] = {
      {{"-test.count=\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
       "\"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\""},
      {{R"(-test.count=say "hi")"}, R"("say \"hi\"")"},
      {{R"(-test.count=a\b\\c\)"}, R"("a\\b\\\\c\\")"},
      {{R"(-test.count=\")"}, R"("\\\"")"},
      {{R"(-test.count=\\" x)"}, R"("\\\\\" x")"},
      {{"-test.count=tab\there"}, R"("tab\there")"},
      {{"-test.count", " lead and trail "}, R"(" lead and trail ")"},
      {{"-test.count", ""}, R"("")"},
      {{"-test.count", R"(d\ e\)"}, R"("d\\ e\\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> words = {"--", program};
    words.insert(words.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram(ReportExe(), words, In(dir.path()));
    EXPECT_EQ(r.status, 2);
    Events events = ReadEvents(r.out);
    ASSERT_GE(events.dump.size(), 2u) << r.out;
    EXPECT_EQ(Member(events.all.front(), "program"), program);
    std::vector<std::string> args = {"-test.v=tojson"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(StartArgs(events.all.front()), args);
    EXPECT_EQ(events.dump[0],
              "error usage|invalid value " + c.quoted + " for flag -test.count: parse error");
    EXPECT_EQ(events.dump[1], "output|Usage of " + program + ":");
  }
}

// run-report's own failures: a message, status 2, and no report under its final name.
TEST(RunReport, OwnFailures) {
  TempDir dir;
  std::filesystem::create_directories(dir.Join("taken/x"));
  struct Failure {
    std::vector<std::string> words;
    std::string message;  // the first line on standard error
    bool ran;             // the events of the run were written
  };
  const std::vector<Failure> failures = {
      {{"-x"}, "run-report: unknown option: -x", false},
      {{"--junit"}, "run-report: option --junit needs a value", false},
      {{"--", TargetPath("missing/program")},
       "run-report: cannot start " + TargetPath("missing/program") + ": " + kNoDir,
       false},
      {{"--junit", "missing/r.xml", "--", ProgramWord()},
       "run-report: cannot write missing/r.xml: " + std::string(kNoDir),
       false},
      // The report's name is taken by a directory: the rename fails after the run.
      {{"--junit", "taken", "--", ProgramWord()},
       "run-report: cannot write taken: " + std::string(kIsDirectory),
       true},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(testing::PrintToString(f.words));
    RunResult r = RunProgram(ReportExe(), f.words, In(dir.path()));
    EXPECT_EQ(r.status, 2);
    std::string first_line = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first_line, Reconcile(first_line, f.message));
    EXPECT_EQ(r.out.find("\"event\":\"end\"") != std::string::npos, f.ran) << r.out;
    EXPECT_FALSE(FileExists(dir.Join("missing")));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"taken"});
  }
}

TEST(RunReport, UnreadableStandardInput) {
  if (TargetIsWindows()) {
    GTEST_SKIP() << "a directory as standard input is POSIX's: Windows opens none as a file";
  }
  TempDir dir;
  RunResult r = RunProgram(ReportExe(), {"--junit", "report.xml"}, In(dir.path(), dir.path()));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "run-report: cannot read standard input: Is a directory");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace e2e
