/*
 * Feeds RunReader the text that a test program prints and checks the events and exit status it
 * derives. Feed appends events to the caller's vector as lines are settled, Finish releases what
 * is still held back, and Status then tells the status, what it rests on and an explanation. Dump
 * flattens events into strings so that they are easy to compare. One table of runs serves two
 * tests, which read each run whole and in pieces; the others look at the explanation and at when
 * events appear.
 */
#include "report/run_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/json_events.h"

namespace report {
namespace {

// One event per line: its type (and kind), then its text; "+" marks a missing line feed.
std::vector<std::string> Dump(const std::vector<Event>& events) {
  std::vector<std::string> lines;
  for (const Event& e : events) {
    std::string line;
    // There is no default, so a compiler can warn when a new EventType has no label here.
    switch (e.type) {
      case EventType::kOutput:
        line = "output";
        break;
      case EventType::kError:
        line = "error " + std::string(ErrorKindName(e.kind));
        break;
      case EventType::kVerdict:
        line = "verdict";
        break;
      case EventType::kFatal:
        line = "fatal";
        break;
    }
    // A verdict cut off after PA thus shows as "verdict+|PA". A text with line feeds of its own,
    // such as a fatal report, still makes a single entry.
    line += e.line_end ? "|" : "+|";
    lines.push_back(line + e.text);
  }
  return lines;
}

// What one run came to, in the form the table states it. The status is empty when the run settles
// none, which the table pairs with StatusSource::kUnknown.
struct Reading {
  std::vector<std::string> events;
  std::optional<int> status;
  StatusSource source;
};

// Finish has to come before Status, because a last line without its line feed becomes an event
// only there: a run ending in \x16PASS still gives status 0.
Reading ReadWhole(std::string_view run) {
  RunReader reader;
  std::vector<Event> events;
  reader.Feed(run, events);
  reader.Finish(events);
  StatusReading status = reader.Status();
  return {Dump(events), status.status, status.source};
}

// Plain output to the reader, although it begins with "testing: " like the lines that are taken
// for errors.
constexpr char kWarning[] = "testing: warning: no tests to run\n";
constexpr char kUsage[] = "Usage of tests:\n  -test.bench regexp\n    \trun only benchmarks\n";
// Has to stay in step with kUsage: one entry for each of its lines, without the line feed.
const std::vector<std::string> kUsageEvents = {
    "output|Usage of tests:", "output|  -test.bench regexp", "output|    \trun only benchmarks"};

// Takes its first list by value, so that the shared kUsageEvents is copied rather than changed
// when it comes first.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The events are given in Dump's form, so a change to that format means changing the rows as well.
struct Case {
  std::string run;
  std::vector<std::string> events;
  std::optional<int> status;
  StatusSource source;
};

// In these rows the later evidence decides: an error after PASS gives 2, while PASS after an error
// gives 0. PASS counts even with a carriage return or without its line feed; other verdicts that
// are whole, the empty one included, give 1. Errors that end the run give 2, except a bad
// -test.cpu value or a bad pattern, which give 1.
const std::vector<Case>& Cases() {
  using S = StatusSource;
  // Built once and shared by both tests. The FAIL literal is split after \x16 because F and A
  // would be read as further hex digits. The row with a NUL byte passes explicit lengths, 10 for
  // the run and 16 for its dumped line, since a plain literal would end at the NUL.
  static const std::vector<Case> cases = {
      {std::string(kWarning) + "\x16PASS\n",
       {"output|testing: warning: no tests to run", "verdict|PASS"},
       0,
       S::kVerdict},
      {"\x16PASS\r\n", {"verdict|PASS\r"}, 0, S::kVerdict},
      {"\x16"
       "FAIL\n",
       {"verdict|FAIL"},
       1,
       S::kVerdict},
      // The parser's message is known by the usage listing that follows it.
      {std::string("flag provided but not defined: -x\n") + kUsage,
       Join({"error usage|flag provided but not defined: -x"}, kUsageEvents), 2, S::kError},
      {std::string("invalid value \"1\" for flag -test.count: parse error\r\n") + kUsage,
       Join({"error usage|invalid value \"1\" for flag -test.count: parse error\r"}, kUsageEvents),
       2, S::kError},
      // A line feed in the offending word splits the message over lines.
      {std::string("bad flag syntax: -=a\nb\n") + kUsage,
       Join({"error usage|bad flag syntax: -=a\nb"}, kUsageEvents), 2, S::kError},
      // Without the listing, the same words are output; so they are after other output.
      {"flag needs an argument: -test.run\nmore\n",
       {"output|flag needs an argument: -test.run", "output|more"},
       std::nullopt,
       S::kUnknown},
      {std::string("x\nbad flag syntax: ---a\n") + kUsage,
       Join({"output|x", "output|bad flag syntax: ---a"}, kUsageEvents), std::nullopt, S::kUnknown},
      {"invalid boolean value \"1\" for -test.v: invalid flag -test.v=1",
       {"output+|invalid boolean value \"1\" for -test.v: invalid flag -test.v=1"},
       std::nullopt,
       S::kUnknown},
      {std::string("testing: -parallel can only be given a positive integer\n") + kUsage,
       Join({"error setting|testing: -parallel can only be given a positive integer"},
            kUsageEvents),
       2, S::kError},
      {"testing: -shuffle should be \"off\", \"on\", or a valid integer: std::from_chars: "
       "parsing \"x\": invalid syntax\n",
       {"error setting|testing: -shuffle should be \"off\", \"on\", or a valid integer: "
        "std::from_chars: parsing \"x\": invalid syntax"},
       2,
       S::kError},
      {"testing: invalid value \"0\" for -test.cpu\n",
       {"error setting|testing: invalid value \"0\" for -test.cpu"},
       1,
       S::kError},
      {"testing: invalid regexp for element 0 of -test.run (\"a[\"): error parsing regexp: "
       "missing closing ]: `[`\n",
       {"error pattern|testing: invalid regexp for element 0 of -test.run (\"a[\"): error "
        "parsing regexp: missing closing ]: `[`"},
       1,
       S::kError},
      {"testing: cannot use -test.coverprofile because test binary was not built with "
       "coverage enabled\n",
       {"error coverage|testing: cannot use -test.coverprofile because test binary was not "
        "built with coverage enabled"},
       2,
       S::kError},
      // A profile that cannot be begun is reported and the run goes on to its verdict...
      {std::string("testing: open out/cpu.prof: No such file or directory\n") + kWarning +
           "\x16PASS\n",
       {"error file|testing: open out/cpu.prof: No such file or directory",
        "output|testing: warning: no tests to run", "verdict|PASS"},
       0,
       S::kVerdict},
      // ...but one that cannot be written after it ends the run with status 2.
      {std::string(kWarning) + "\x16PASS\ntesting: open out/mem.prof: No such file or directory\n",
       {"output|testing: warning: no tests to run", "verdict|PASS",
        "error file|testing: open out/mem.prof: No such file or directory"},
       2,
       S::kError},
      {"testing: open log.txt: Permission denied\n",
       {"error file|testing: open log.txt: Permission denied"},
       2,
       S::kError},
      {"testing: something new\n", {"error other|testing: something new"}, 2, S::kError},
      // The fatal report is one event, whatever its lines look like.
      {"panic: test timed out after 20ms\n\nthread 7 [failing]:\n  testing: x\n\x01",
       {"error timeout|panic: test timed out after 20ms",
        "fatal|panic: test timed out after 20ms\n\nthread 7 [failing]:\n  testing: x\n\x01"},
       2,
       S::kError},
      {std::string(kWarning) + "panic: boom\n",
       {"output|testing: warning: no tests to run", "error panic|panic: boom",
        "fatal|panic: boom\n"},
       2,
       S::kError},
      // The help request prints the listing alone.
      {kUsage, kUsageEvents, 0, S::kHelp},
      {std::string(kUsage) + "\x16PASS\n", Join(kUsageEvents, {"verdict|PASS"}), 0, S::kVerdict},
      // Cut off: no verdict, no error that ends the run.
      {"", {}, std::nullopt, S::kUnknown},
      {kWarning, {"output|testing: warning: no tests to run"}, std::nullopt, S::kUnknown},
      {std::string(kWarning) + "\x16PA",
       {"output|testing: warning: no tests to run", "verdict+|PA"},
       std::nullopt,
       S::kUnknown},
      {std::string(kWarning) + "\x16PASS",
       {"output|testing: warning: no tests to run", "verdict+|PASS"},
       0,
       S::kVerdict},
      // An error that the run went past explains nothing.
      {"testing: invalid regexp for x\nmore output\n",
       {"error pattern|testing: invalid regexp for x", "output|more output"},
       std::nullopt,
       S::kUnknown},
      // The marker frames only at the start of a line.
      {"a\x16PASS\n\n\x16\n", {"output|a\x16PASS", "output|", "verdict|"}, 1, S::kVerdict},
      {std::string("caf\xC3\xA9 \xFF\x00z\n", 10),
       {std::string("output|caf\xC3\xA9 \xFF\x00z", 16)},
       std::nullopt,
       S::kUnknown},
  };
  return cases;
}

TEST(RunReader, Events) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(testing::PrintToString(c.run));
    Reading reading = ReadWhole(c.run);
    EXPECT_EQ(reading.events, c.events);
    EXPECT_EQ(reading.status, c.status);
    EXPECT_EQ(reading.source, c.source);
  }
}

// A cut can fall inside a verdict, between \r and \n or within a multi-byte character, so the
// reader has to carry unfinished lines from one Feed to the next.
TEST(RunReader, EventsDoNotDependOnHowTheRunIsCut) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(testing::PrintToString(c.run));
    Reading whole = ReadWhole(c.run);
    // Pieces of 1 cut at every byte; the longer ones can also hold the end of one line together
    // with the start of the next.
    for (size_t piece : {1, 2, 3, 7}) {
      RunReader reader;
      std::vector<Event> events;
      // substr shortens the last piece: 10 bytes in pieces of 7 are fed as 7 and 3. An empty run
      // is never fed, so Finish alone has to give the same result.
      for (size_t at = 0; at < c.run.size(); at += piece) {
        reader.Feed(std::string_view(c.run).substr(at, piece), events);
      }
      reader.Finish(events);
      EXPECT_EQ(Dump(events), whole.events) << "pieces of " << piece;
      EXPECT_EQ(reader.Status().status, whole.status);
    }
  }
}

// The explanation is the error's own text, without the usage listing or the thread report printed
// after it.
TEST(RunReader, ExplainsTheStatusWithTheErrorThatEndedTheRun) {
  RunReader reader;
  std::vector<Event> events;
  reader.Feed(std::string("flag provided but not defined: -x\n") + kUsage, events);
  reader.Finish(events);
  EXPECT_EQ(reader.Status().explanation, "flag provided but not defined: -x");

  // Events of the earlier reader stay in the vector, which does no harm as only explanations are
  // compared here.
  RunReader timeout;
  timeout.Feed("panic: test timed out after 1s\n\nthread 1 [failing]:\n", events);
  timeout.Finish(events);
  EXPECT_EQ(timeout.Status().explanation, "panic: test timed out after 1s");

  // The verdict settles the status, so the file error before it no longer explains anything.
  RunReader pass;
  pass.Feed("testing: open a: x\n\x16PASS\n", events);
  pass.Finish(events);
  EXPECT_EQ(pass.Status().explanation, "");
}

TEST(RunReader, EventsComeAsSoonAsTheirLineIsWhole) {
  RunReader reader;
  std::vector<Event> events;
  // The start of the verdict is held back, since an event for PA could not be taken back once SS
  // arrives.
  reader.Feed("testing: warning: no tests to run\n\x16PA", events);
  EXPECT_EQ(Dump(events), std::vector<std::string>{"output|testing: warning: no tests to run"});
  reader.Feed("SS\n", events);
  // The earlier output plus a single verdict, joined from both pieces.
  EXPECT_EQ(events.size(), 2u);
  // A possible parser message waits for the line after it.
  RunReader parse;
  // The vector still holds the two events of the first reader, which would spoil the check for
  // emptiness below.
  events.clear();
  parse.Feed("flag provided but not defined: -x\n", events);
  EXPECT_TRUE(events.empty());
  // The listing's first line settles the question, so this one call releases two events, the held
  // message first.
  parse.Feed("Usage of t:\n", events);
  EXPECT_EQ(Dump(events), (std::vector<std::string>{"error usage|flag provided but not defined: -x",
                                                    "output|Usage of t:"}));
}

}  // namespace
}  // namespace report
