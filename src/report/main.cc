// run-report: a converter-mode run of the test executable as JSON Lines events and, on
// request, a JUnit XML report. It runs the program itself (and ends with its status) or
// reads a saved run from standard input.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "report/json_events.h"
#include "report/junit.h"
#include "report/options.h"
#include "report/run_reader.h"
#include "report/system.h"

namespace report {
namespace {

// run-report's own failures: bad options, a program that cannot start, input that cannot
// be read, events or a report that cannot be written.
constexpr int kStatusOwnFailure = 2;
// A saved run that ends before it shows its status.
constexpr int kStatusCutOff = 1;

// Zero until read into, so that only the pages a read fills are ever touched: most runs
// are a few short lines.
char buffer[64 * 1024];

// Turns the run's bytes into events on standard output as they come, and keeps what the
// end event and the JUnit report need.
class Session {
 public:
  explicit Session(const Options& options) : options_(options) {}

  // `hostname`: the machine the run is made on; empty for a saved run, whose machine is not
  // known.
  void Start(const RunStart& start, std::string hostname) {
    start_time_ = start.time;
    hostname_ = std::move(hostname);
    AppendStartEvent(text_, start);
    Flush();
  }

  void Feed(std::string_view bytes) {
    if (!options_.junit_path.empty()) output_.append(bytes);
    reader_.Feed(bytes, events_);
    Flush();
  }

  // Ends the events; `process` holds the exit status when run-report ran the program.
  void End(const sys::ExitStatus* process, std::optional<double> elapsed) {
    reader_.Finish(events_);
    Flush();
    StatusReading reading = reader_.Status();
    RunEnd end;
    end.elapsed_seconds = elapsed;
    if (process != nullptr) {
      end.status = process->status;
      end.signal = process->signal;
      end.source = StatusSource::kProcess;
    } else {
      end.status = reading.status;
      end.source = reading.source;
    }
    AppendEndEvent(text_, end);
    Flush();
    end_ = end;
    reading_ = std::move(reading);
  }

  // The JUnit report of the ended run.
  std::string JUnit() const {
    JUnitSuite suite;
    suite.package = options_.package;
    suite.start = start_time_;
    suite.hostname = hostname_;
    suite.elapsed_seconds = end_.elapsed_seconds;
    suite.fault = RunFault(end_, reading_, fatal_);
    suite.output = output_;
    return JUnitXml(suite);
  }

  const RunEnd& end() const { return end_; }
  const base::Error& write_error() const { return write_error_; }

 private:
  void Flush() {
    for (const Event& event : events_) {
      AppendEvent(text_, event);
      if (event.type == EventType::kFatal) fatal_ = event.text;
    }
    events_.clear();
    // After a failed write the run is still read to its end, so that the program never
    // blocks on a full pipe and its status still comes out.
    if (write_error_.ok() && !text_.empty()) write_error_ = sys::WriteStdout(text_);
    text_.clear();
  }

  const Options& options_;
  RunReader reader_;
  std::vector<Event> events_;
  std::string text_;
  std::string output_;
  std::string fatal_;
  std::optional<TimePoint> start_time_;
  std::string hostname_;
  RunEnd end_;
  StatusReading reading_;
  base::Error write_error_;
};

int Fail(const std::string& message) {
  sys::WriteStderr("run-report: " + message + "\n");
  return kStatusOwnFailure;
}

// Feeds the session all that `read` gives (sys::ReadStdin's shape), up to its end or its
// first failure, which it returns.
template <typename Read>
base::Error FeedAll(Session& session, Read&& read) {
  for (;;) {
    base::Result<size_t> n = read(buffer, sizeof(buffer));
    if (!n.ok() || n.value == 0) return std::move(n.error);
    session.Feed(std::string_view(buffer, n.value));
  }
}

int Run(const Options& options) {
  std::unique_ptr<sys::PendingFile> junit;
  // Created first: a report that cannot be written stops run-report before the run.
  if (!options.junit_path.empty()) {
    base::Result<std::unique_ptr<sys::PendingFile>> created =
        sys::CreatePendingFile(options.junit_path);
    if (!created.ok()) {
      return Fail("cannot write " + options.junit_path + ": " + created.error.text());
    }
    junit = std::move(created.value);
  }

  Session session(options);
  int status;
  if (!options.command.empty()) {
    std::vector<std::string> words = ProgramWords(options.command);
    RunStart start{options.package, words, std::chrono::system_clock::now()};
    auto began = std::chrono::steady_clock::now();
    base::Result<std::unique_ptr<sys::Child>> child = sys::StartChild(words);
    if (!child.ok()) return Fail("cannot start " + words[0] + ": " + child.error.text());
    session.Start(start, sys::HostName());
    base::Error read =
        FeedAll(session, [&](char* into, size_t size) { return child.value->Read(into, size); });
    sys::ExitStatus exit = child.value->Wait();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
    session.End(&exit, elapsed.count());
    status = exit.status;
    if (!read.ok()) return Fail("cannot read the program's output: " + read.text());
  } else {
    session.Start({options.package, {}, std::nullopt}, "");
    base::Error read = FeedAll(session, sys::ReadStdin);
    if (!read.ok()) return Fail("cannot read standard input: " + read.text());
    session.End(nullptr, std::nullopt);
    status = session.end().status.value_or(kStatusCutOff);
  }

  if (!session.write_error().ok()) {
    return Fail("cannot write the events: " + session.write_error().text());
  }
  if (junit) {
    if (base::Error committed = junit->Commit(session.JUnit()); !committed.ok()) {
      return Fail("cannot write " + options.junit_path + ": " + committed.text());
    }
  }
  return status;
}

}  // namespace
}  // namespace report

int main(int argc, char** argv) {
  using namespace report;
  sys::PrepareStreams();
  base::Result<Options> parsed = ParseOptions(sys::Arguments(argc, argv));
  if (!parsed.ok()) {
    sys::WriteStderr("run-report: " + parsed.error.text() + "\n" + UsageText());
    return kStatusOwnFailure;
  }
  const Options& options = parsed.value;
  if (options.command.empty() && !options.help && sys::StdinIsTerminal()) {
    sys::WriteStderr("run-report: no program after -- and no saved run on standard input\n" +
                     UsageText());
    return kStatusOwnFailure;
  }
  if (options.help) {
    (void)sys::WriteStdout(UsageText());
    return 0;
  }
  return Run(options);
}
