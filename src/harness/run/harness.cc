/*
 * Drives one run of the registered tests, examples and benchmarks, from the command line to the
 * exit status. Run parses and checks the settings, prepares the profile steps, runs the registry
 * and closes the steps; a phase that returns a status ends the run there. The phases read their
 * settings from flags_ and share the registry, whose order Shuffle may change first. While the
 * alarm is armed, its thread may enter Close, so RunRegistry stops it before the main thread can
 * get there.
 */
#include "harness/run/harness.h"

#include <algorithm>
#include <random>

#include "base/quote.h"
#include "base/run_text.h"
#include "harness/api/status.h"
#include "harness/flags/duration.h"
#include "harness/flags/parser.h"
#include "harness/flags/usage.h"
#include "harness/patterns/listing.h"
#include "harness/run/selector.h"
#include "harness/run/settings_checks.h"

namespace harness::run {
namespace {

namespace run_text = base::run_text;
using run_text::HarnessLine;

// The sampled heap in use, as a counter beside the phases.
void MarkHeapInUse(Host& host) {
  TraceMarks& trace = host.Trace();
  if (trace.Enabled()) trace.Counter("heap in use (sampled bytes)", host.SampledHeapInUse());
}

}  // namespace

// Members are initialized in the order the header declares them: flags_ reads host_, so host_ must
// stay declared before it. match_ keeps a reference to the provider, which must therefore outlive
// the harness.
Harness::Harness(Provider& provider, Registry registry, std::vector<std::string> command_line,
                 Host& host)
    : provider_(provider),
      coverage_(provider.SetUpCoverage()),
      registry_(std::move(registry)),
      command_line_(std::move(command_line)),
      host_(host),
      match_([&provider](std::string_view pattern, std::string_view name) {
        return provider.MatchName(pattern, name);
      }),
      flags_(host_.CpuCount()) {}

int Harness::Run() {
  platform::Console& console = host_.Console();
  const flags::Settings& settings = flags_.settings();
  TraceMarks& trace = host_.Trace();
  trace.NameThread("main");
  // The trace starts only in the preparation steps: the phases before them are timed now
  // and written into it then.
  const int64_t parse_start = trace.ClockNanos();
  if (EarlyEnd status = ParseCommandLine()) return *status;
  // Comes after parsing, so a usage error from ParseCommandLine is written before the switch, and
  // messages from the checks onward after it.
  if (settings.v.converter) console.SwitchErrToOut();
  const int64_t checks_start = trace.ClockNanos();

  if (EarlyEnd status = Check()) return *status;

  // Listing ends the run before shuffling and preparation, so names come in registry order, no
  // profile step is created and no timeout is armed.
  if (!settings.list.empty()) {
    if (auto error = patterns::ListMatchingNames(settings.list, registry_, match_, console.Out())) {
      console.Err().Write(*error);
      return kStatusInvalidInput;
    }
    return kStatusPass;
  }

  if (settings.shuffle != "off") {
    SeedResult seed = ParseShuffleSeed(settings.shuffle, host_.NowNanos());
    if (seed.error) {
      console.Err().Write(HarnessLine(std::string(run_text::kShuffleRefused) + *seed.error));
      return kStatusFailure;
    }
    // For "on" the seed is the clock's reading, so this line is what tells the user which number
    // repeats the order.
    console.Out().Write("-test.shuffle " + std::to_string(seed.seed) + "\n");
    Shuffle(seed.seed);
  }

  // Read before the preparation steps, so that an invalid entry ends the run while there is
  // nothing to close yet.
  CpuListResult cpus = ParseCpuList(settings.cpu, host_.CpuCount());
  if (cpus.invalid_piece) {
    console.Err().Write(HarnessLine(std::string(run_text::kInvalidCpuEntry) +
                                    base::Quote(*cpus.invalid_piece) +
                                    std::string(run_text::kCpuEntryEnd)));
    return kStatusInvalidInput;
  }

  const int64_t preparation_start = trace.ClockNanos();
  steps_ =
      std::make_unique<profiles::ProfileSteps>(settings, provider_, host_, host_.PathSeparator());
  if (EarlyEnd status = steps_->Prepare()) return *status;
  trace.CompleteSlice("parse", parse_start, checks_start);
  // This slice also covers shuffling and the CPU list, because preparation_start is read after
  // both.
  trace.CompleteSlice("checks", checks_start, preparation_start);
  trace.CompleteSlice("preparation", preparation_start, trace.ClockNanos());
  MarkHeapInUse(host_);

  // A fuzz worker skips the tests, examples, benchmarks and verdict, but still goes through the
  // closing steps.
  if (!settings.fuzzworker) {
    if (EarlyEnd status = RunRegistry(cpus.cpus)) return *status;
    // Fuzzing: there is no fuzz target, so it succeeds at once without reading -test.fuzz.
    WriteVerdict();
  }
  if (EarlyEnd status = Close()) return *status;
  return kStatusPass;
}

EarlyEnd Harness::ParseCommandLine() {
  // The command line must hold at least the program name: begin() + 1 would run past the end of an
  // empty vector.
  std::vector<std::string> words(command_line_.begin() + 1, command_line_.end());
  flags::ParseOutcome outcome = flags::Parse(flags_, words);
  if (outcome.kind == flags::ParseOutcome::Kind::kOk) return std::nullopt;
  base::Stream& err = host_.Console().Err();
  bool help = outcome.kind == flags::ParseOutcome::Kind::kHelp;
  if (!help) err.Write(outcome.message + "\n");
  flags::WriteUsage(err, command_line_[0], flags_);
  return help ? kStatusPass : kStatusFailure;
}

// The timeout covers the tests and examples; benchmarks start after the alarm is stopped and run
// without a limit. A timeout of zero or less arms nothing.
EarlyEnd Harness::RunRegistry(const std::vector<int64_t>& cpus) {
  const flags::Settings& settings = flags_.settings();
  if (settings.timeout > 0) {
    alarm_ = host_.ArmTimer(settings.timeout, [this] { OnTimeout(); });
  }
  bool ran = false;
  EarlyEnd status = RunTestCycles(cpus, ran);
  // The fuzz targets' test runs: there are none to select, so no pattern is looked at.
  if (!status) status = RunExamples(ran);
  // An invalid pattern ends the run here as well: the alarm must not start the closing
  // steps behind it. An alarm that has already fired is waited for, and ends the process:
  // the run writes nothing after its expiry, and leaves no timer thread behind.
  if (alarm_) alarm_->Stop();
  if (status) return status;
  // One selected test or example is enough to set ran. The warning is also left out when
  // benchmarks or fuzzing were asked for, even if their patterns match nothing.
  if (!ran && settings.bench.empty() && settings.fuzz.empty()) {
    host_.Console().Err().Write(HarnessLine(std::string(run_text::kWarning) + "no tests to run"));
  }
  return RunBenchmarks(provider_.PackagePath());
}

EarlyEnd Harness::Check() {
  const flags::Settings& settings = flags_.settings();
  base::Stream& err = host_.Console().Err();
  std::string_view message;
  // At most one message is written: with -test.parallel 0 and a missing fuzz cache directory, only
  // the first is reported.
  if (settings.parallel < 1) {
    message = run_text::kParallelRefused;
  } else if (!settings.fuzz.empty() && settings.fuzzcachedir.empty()) {
    message = run_text::kFuzzCacheDirMissing;
  }
  if (message.empty()) return std::nullopt;
  err.Write(HarnessLine(message));
  flags::WriteUsage(err, command_line_[0], flags_);
  return kStatusFailure;
}

// One generator serves both lists in turn, so the benchmark order depends on the number of tests
// as well as on the seed. A negative seed wraps modulo 2^64, which keeps distinct seeds distinct.
// Examples keep their order.
void Harness::Shuffle(int64_t seed) {
  std::mt19937_64 generator(static_cast<uint64_t>(seed));
  std::shuffle(registry_.tests.begin(), registry_.tests.end(), generator);
  std::shuffle(registry_.benchmarks.begin(), registry_.benchmarks.end(), generator);
}

// Must pass before a Selector is built from the same pattern: the selector looks only at whether a
// name matched and would not report an invalid pattern. The skip pattern goes into the same check.
EarlyEnd Harness::CheckPattern(const std::string& pattern, const char* flag) {
  const flags::Settings& settings = flags_.settings();
  if (auto error = patterns::CheckSelectionPattern(pattern, flag, settings.skip, match_)) {
    host_.Console().Err().Write(*error);
    return kStatusInvalidInput;
  }
  return std::nullopt;
}

EarlyEnd Harness::RunTestCycles(const std::vector<int64_t>& cpus, bool& ran) {
  const flags::Settings& settings = flags_.settings();
  TraceMarks& trace = host_.Trace();
  bool passed = true;
  for (int64_t n : cpus) {
    // Nothing here restores the count: after "1,2,4" the examples and benchmarks follow with 4
    // set.
    host_.SetCpuCount(n);
    // With a count of 0 no cycle runs, yet RunExamples still checks the pattern and runs the
    // selected examples.
    for (uint64_t cycle = 0; cycle < settings.count; ++cycle) {
      // Once a cycle has selected nothing, repeating it is pointless: with a count of 1000 and no
      // matching test, each CPU count costs one cycle.
      if ((settings.failfast && !passed) || (cycle > 0 && !ran)) break;
      // Named only for a running trace: every cycle passes here.
      TraceSlice slice(trace,
                       trace.Enabled() ? "test cycle cpu=" + std::to_string(n) : std::string());
      MarkHeapInUse(host_);
      // Checked before looking at the registry, so an invalid pattern is refused even when there
      // are no tests.
      if (EarlyEnd status = CheckPattern(settings.run, "-test.run")) return status;
      Selector selector(settings.run, settings.skip, match_);
      for (TestEntry& test : registry_.tests) {
        if (!selector.Selects(test.name)) continue;
        // Set before the body is looked at: a selected entry without a body still counts as run.
        ran = true;
        TestContext context{test.name};
        if (test.body) test.body(context);
      }
    }
  }
  return std::nullopt;
}

// Examples run once, whatever the CPU list and the count say.
EarlyEnd Harness::RunExamples(bool& ran) {
  const flags::Settings& settings = flags_.settings();
  TraceSlice slice(host_.Trace(), "examples");
  if (EarlyEnd status = CheckPattern(settings.run, "-test.run")) return status;
  Selector selector(settings.run, settings.skip, match_);
  for (ExampleEntry& example : registry_.examples) {
    if (!selector.Selects(example.name)) continue;
    ran = true;
    if (example.body) example.body();
  }
  return std::nullopt;
}

EarlyEnd Harness::RunBenchmarks(const std::string& package) {
  const flags::Settings& settings = flags_.settings();
  if (settings.bench.empty()) return std::nullopt;
  TraceSlice slice(host_.Trace(), "benchmarks");
  // An invalid benchmark pattern shows up only here, after the tests and examples have run, and
  // ends the run before the verdict and the closing steps.
  if (EarlyEnd status = CheckPattern(settings.bench, "-test.bench")) return status;
  Selector selector(settings.bench, settings.skip, match_);
  for (BenchmarkEntry& benchmark : registry_.benchmarks) {
    if (!selector.Selects(benchmark.name)) continue;
    BenchmarkContext context{benchmark.name, package};
    if (benchmark.body) benchmark.body(context);
  }
  return std::nullopt;
}

// Written before Close, so a closing step can still end the run with its own status after the
// verdict is out.
void Harness::WriteVerdict() {
  TraceSlice slice(host_.Trace(), "verdict");
  std::string line = flags_.settings().v.converter ? std::string(1, run_text::kFrameMarker) : "";
  line += run_text::kPass;
  line += '\n';
  host_.Console().Out().Write(line);
}

// Needs steps_, which holds because the alarm is armed only after Prepare has succeeded. Either
// the main thread or the alarm's gets here: Stop cancels the alarm or waits for it, and a fired
// alarm ends the process.
EarlyEnd Harness::Close() {
  MarkHeapInUse(host_);
  TraceSlice slice(host_.Trace(), "closing");
  return steps_->Close();
}

// Runs on the timer's thread, possibly while a test body is still running. The steps are closed
// first, since both calls below end the process; a status from closing takes the place of the
// timeout message.
void Harness::OnTimeout() {
  if (EarlyEnd status = Close()) {
    host_.EndFromAlarm(*status);
    return;
  }
  host_.FatalFromAlarm(std::string(run_text::kTimedOut) +
                       flags::DurationText(flags_.settings().timeout));
}

}  // namespace harness::run
