// The harness's messages read back by run-report's reader: the harness runs in process, in
// converter mode as run-report starts it, with its standard output and standard error on
// one stream; every message it prints, made by its own code from its own tables, must come
// out of the reader as the event it stands for, and the reader's status must be the one
// the harness ended with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/run_text.h"
#include "harness/flags/flag_set.h"
#include "harness/flags/flag_table.h"
#include "harness/flags/parser.h"
#include "harness/run/harness.h"
#include "platform/common/process_end.h"
#include "profiles/steps_fixture.h"
#include "report/error_kind_printer.h"
#include "report/run_reader.h"

namespace report {
namespace {

namespace run_text = base::run_text;
using harness::profiles::FakePlatform;
using testing_support::FakeProvider;
using testing_support::Journal;

// What the rest of a fatal report looks like: run-report keeps it whole.
constexpr char kStacks[] = "\nthread 1 [failing]:\n\tmain [0x401000]\n";

// One stream for both of the console's, as run-report's pipe; a fatal report ends the
// run as the process would, with the report and status 2.
class FakeHost : public FakePlatform {
 public:
  explicit FakeHost(Journal& journal) : FakePlatform(journal) {
    console = platform::Console(out, out);
  }
  void FatalFromAlarm(std::string_view message) override {
    if (!fatal_output) fatal_output = out.text() + FatalReport(message);
  }
  static std::string FatalReport(std::string_view message) {
    return std::string(run_text::kPanic) + std::string(message) + "\n" + kStacks;
  }
  std::optional<std::string> fatal_output;
};

struct HarnessRun {
  int status = 0;
  std::string output;
};

using Adjust = std::function<void(FakeProvider&, FakeHost&)>;

// The harness over the fakes with `args` after the converter flag, as run-report starts it.
HarnessRun RunHarness(const std::vector<std::string>& args, const Adjust& adjust = nullptr) {
  Journal journal;
  FakeProvider provider(journal);
  FakeHost host(journal);
  if (adjust) adjust(provider, host);
  std::vector<std::string> words = {"tests", "-test.v=" + std::string(run_text::kConverterWord)};
  words.insert(words.end(), args.begin(), args.end());
  harness::run::Harness harness(provider, {}, words, host);
  HarnessRun run{harness.Run(), host.out.text()};
  if (host.fatal_output) run = {2, *host.fatal_output};
  return run;
}

// The message that the command-line parser makes of the same words.
std::string ParserMessage(const std::vector<std::string>& args) {
  harness::flags::FlagSet flags(8);
  std::vector<std::string> words = {"-test.v=" + std::string(run_text::kConverterWord)};
  words.insert(words.end(), args.begin(), args.end());
  return harness::flags::Parse(flags, words).message;
}

struct Want {
  Want(std::optional<ErrorKind> kind, StatusSource source, std::string text = "")
      : kind(kind), source(source), text(std::move(text)) {}
  std::optional<ErrorKind> kind;  // the one error event, or none
  StatusSource source;
  std::string text;  // the error event's text; empty: not checked
};

// Reads the run as run-report does, in one piece and byte by byte.
void ExpectReadAs(const HarnessRun& run, const Want& want) {
  SCOPED_TRACE(testing::PrintToString(run.output));
  for (size_t piece : {run.output.size() + 1, size_t{1}}) {
    RunReader reader;
    std::vector<Event> events;
    for (size_t at = 0; at < run.output.size(); at += piece) {
      reader.Feed(std::string_view(run.output).substr(at, piece), events);
    }
    reader.Finish(events);
    std::vector<Event> errors;
    for (const Event& event : events) {
      if (event.type == EventType::kError) errors.push_back(event);
    }
    ASSERT_EQ(errors.size(), want.kind ? 1u : 0u);
    if (want.kind) {
      EXPECT_EQ(errors[0].kind, *want.kind);
      if (!want.text.empty()) {
        EXPECT_EQ(errors[0].text, want.text);
      }
    }
    StatusReading reading = reader.Status();
    EXPECT_EQ(reading.status, run.status);
    EXPECT_EQ(reading.source, want.source);
  }
}

// Each flag refused in each way its kind allows: a boolean-style flag with a value that is
// no boolean, any other without its value and, unless any text is valid, with a bad one.
TEST(HarnessMessages, UsageErrorsOfEveryFlag) {
  int checked = 0;
  for (const harness::flags::Flag& flag : harness::flags::FlagTable()) {
    std::string word = "-" + std::string(flag.name);
    std::vector<std::vector<std::string>> refused;
    if (harness::flags::IsBoolStyle(flag.kind)) {
      refused.push_back({word + "=maybe"});
    } else {
      refused.push_back({word});
      if (flag.kind != harness::flags::Kind::kString) refused.push_back({word + "=x"});
    }
    for (const std::vector<std::string>& args : refused) {
      SCOPED_TRACE(args[0]);
      std::string message = ParserMessage(args);
      ASSERT_FALSE(message.empty());
      ExpectReadAs(RunHarness(args), {ErrorKind::kUsage, StatusSource::kError, message});
      ++checked;
    }
  }
  EXPECT_GT(checked, static_cast<int>(harness::flags::FlagTable().size()));
}

TEST(HarnessMessages, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    Want want;
  };
  const std::vector<Case> cases = {
      {{"-nosuch"}, {ErrorKind::kUsage, StatusSource::kError}},
      {{"---test.v"}, {ErrorKind::kUsage, StatusSource::kError}},
      // A line feed in the word spreads the message over two lines: one error still.
      {{"-no\nsuch"}, {ErrorKind::kUsage, StatusSource::kError}},
      {{"---a\nb"}, {ErrorKind::kUsage, StatusSource::kError}},
      {{"-h"}, {std::nullopt, StatusSource::kHelp}},
      {{"--help"}, {std::nullopt, StatusSource::kHelp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Want want = c.want;
    if (want.kind) want.text = ParserMessage(c.args);
    ExpectReadAs(RunHarness(c.args), want);
  }
}

TEST(HarnessMessages, SettingsPatternsAndCoverage) {
  struct Case {
    std::vector<std::string> args;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {{"-test.parallel=0"}, ErrorKind::kSetting},
      {{"-test.fuzz=x"}, ErrorKind::kSetting},
      {{"-test.shuffle=sometimes"}, ErrorKind::kSetting},
      {{"-test.cpu=1,0"}, ErrorKind::kSetting},
      {{"-test.run=a["}, ErrorKind::kPattern},
      {{"-test.skip=a["}, ErrorKind::kPattern},
      {{"-test.bench=a["}, ErrorKind::kPattern},
      {{"-test.list=a["}, ErrorKind::kPattern},
      {{"-test.coverprofile=c.out"}, ErrorKind::kCoverage},
      {{"-test.coverdir=cover"}, ErrorKind::kCoverage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ExpectReadAs(RunHarness(c.args), {c.kind, StatusSource::kError});
  }
}

// A file step that fails before the run only warns, and the verdict still decides; one
// that fails after it ends the run.
TEST(HarnessMessages, FileSteps) {
  std::string dir = testing::TempDir() + "/harness-messages-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string missing = dir + "/missing/";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Adjust adjust;
    StatusSource source;
  };
  const std::vector<Case> cases = {
      {"cpu profile not created",
       {"-test.cpuprofile=" + missing + "cpu.prof"},
       nullptr,
       StatusSource::kVerdict},
      {"trace not created",
       {"-test.trace=" + missing + "trace.json"},
       nullptr,
       StatusSource::kVerdict},
      {"test log not created",
       {"-test.testlogfile=" + missing + "log.txt"},
       nullptr,
       StatusSource::kError},
      {"allocation profile not created",
       {"-test.memprofile=" + missing + "mem.prof"},
       nullptr,
       StatusSource::kError},
      {"blocking profile not created",
       {"-test.blockprofile=" + missing + "block.prof"},
       nullptr,
       StatusSource::kError},
      {"contention profile not created",
       {"-test.mutexprofile=" + missing + "mutex.prof"},
       nullptr,
       StatusSource::kError},
      {"cpu profile not begun",
       {"-test.cpuprofile=" + dir + "/cpu.prof"},
       [](FakeProvider& provider, FakeHost&) {
         provider.cpu_error = "cpu profiling already in use";
       },
       StatusSource::kVerdict},
      {"trace not begun",
       {"-test.trace=" + dir + "/trace.json"},
       [](FakeProvider&, FakeHost& host) { host.trace_error = "execution tracer already enabled"; },
       StatusSource::kVerdict},
      {"allocation profile not written",
       {"-test.memprofile=" + dir + "/mem.prof"},
       [](FakeProvider& provider, FakeHost&) {
         provider.profile_errors["allocs"] = "no space left";
       },
       StatusSource::kError},
      {"test log not written",
       {"-test.testlogfile=" + dir + "/log.txt"},
       [](FakeProvider& provider, FakeHost&) { provider.end_log_error = "no space left"; },
       StatusSource::kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectReadAs(RunHarness(c.args, c.adjust), {ErrorKind::kFile, c.source});
  }
  std::filesystem::remove_all(dir);
}

TEST(HarnessMessages, VerdictAndFatalReports) {
  ExpectReadAs(RunHarness({}), {std::nullopt, StatusSource::kVerdict});

  // The timeout alarm goes off while the run checks its pattern.
  HarnessRun timed_out =
      RunHarness({"-test.run=x", "-test.timeout=1.5s"}, [](FakeProvider& provider, FakeHost& host) {
        provider.host = &host;
        provider.expire_at_call = 1;
      });
  ASSERT_EQ(timed_out.status, 2);
  ExpectReadAs(timed_out, {ErrorKind::kTimeout, StatusSource::kError,
                           std::string(run_text::kPanic) + "test timed out after 1.5s"});

  // An exit with status 0 under -test.paniconexit0, whatever the run wrote before.
  std::string message = platform::internal::kExitZeroMessage;
  ExpectReadAs({2, "=== output\n" + FakeHost::FatalReport(message)},
               {ErrorKind::kPanic, StatusSource::kError, std::string(run_text::kPanic) + message});
}

}  // namespace
}  // namespace report
