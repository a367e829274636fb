#include "harness/run/harness.h"

#include <algorithm>
#include <random>

#include "harness/flags/duration.h"
#include "harness/flags/parser.h"
#include "harness/flags/quote.h"
#include "harness/flags/usage.h"
#include "harness/patterns/check.h"
#include "harness/patterns/listing.h"
#include "harness/profiles/steps.h"
#include "harness/run/selector.h"
#include "harness/run/settings_checks.h"
#include "harness/run/status.h"
#include "platform/cpus.h"
#include "platform/process.h"
#include "platform/profiles.h"
#include "platform/tracer.h"

namespace harness::run {
namespace {

constexpr char kFrameMarker = '\x16';

// The sampled heap in use, as a counter beside the phases.
void TraceHeap() {
  if (platform::TraceEnabled()) {
    platform::TraceCounter("heap in use (sampled bytes)",
                           platform::SampledHeapFigures().inuse_bytes);
  }
}

}  // namespace

Harness::Harness(Deps& deps, Registry registry, Environment env)
    : deps_(deps),
      registry_(std::move(registry)),
      env_(std::move(env)),
      coverage_(deps_.InitCoverage()),
      flags_(platform::CpuCount()) {}

int Harness::Run() {
  platform::Console& console = *env_.console;
  const flags::Settings& settings = flags_.settings();
  platform::TraceThreadName("main");
  // The trace starts only in the preparation steps: the phases before them are timed now
  // and written into it then.
  const int64_t parse_start = platform::TraceClockNanos();
  ParseCommandLine();
  if (settings.v.converter) console.SwitchErrToOut();
  const int64_t checks_start = platform::TraceClockNanos();

  if (int status = Check(); status != kStatusPass) return status;

  if (!settings.list.empty()) {
    if (auto error = patterns::ListMatchingNames(settings.list, registry_,
                                                 patterns::MatchVia(deps_), console.Out())) {
      console.Err().Write(*error);
      platform::Exit(kStatusInvalidInput);
    }
    return kStatusPass;
  }

  if (settings.shuffle != "off") {
    SeedResult seed = ParseShuffleSeed(settings.shuffle, env_.clock->NowNanos());
    if (seed.error) {
      console.Err().Write(
          "testing: -shuffle should be \"off\", \"on\", or a valid integer: " + *seed.error + "\n");
      return kStatusFailure;
    }
    console.Out().Write("-test.shuffle " + std::to_string(seed.seed) + "\n");
    Shuffle(seed.seed);
  }

  CpuListResult cpus = ParseCpuList(settings.cpu, platform::CpuCount());
  if (cpus.invalid_piece) {
    console.Err().Write("testing: invalid value " + flags::Quote(*cpus.invalid_piece) +
                        " for -test.cpu\n");
    platform::Exit(kStatusInvalidInput);
  }

  const int64_t preparation_start = platform::TraceClockNanos();
  steps_ = std::make_unique<profiles::ProfileSteps>(settings, deps_, console.Err());
  if (profiles::StepOutcome status = steps_->Prepare()) platform::Exit(*status);
  platform::TraceCompleteSlice("parse", parse_start, checks_start);
  platform::TraceCompleteSlice("checks", checks_start, preparation_start);
  platform::TraceCompleteSlice("preparation", preparation_start, platform::TraceClockNanos());
  TraceHeap();

  if (!settings.fuzzworker) {
    RunRegistry(cpus.cpus);
    // Fuzzing: there is no fuzz target, so it succeeds at once without reading -test.fuzz.
    WriteVerdict();
  }
  Close();
  return kStatusPass;
}

void Harness::ParseCommandLine() {
  if (flags_.parsed()) return;
  std::vector<std::string> words(env_.command_line.begin() + 1, env_.command_line.end());
  flags::ParseOutcome outcome = flags::Parse(flags_, words);
  if (outcome.kind == flags::ParseOutcome::Kind::kOk) return;
  base::Stream& err = env_.console->Err();
  bool help = outcome.kind == flags::ParseOutcome::Kind::kHelp;
  if (!help) err.Write(outcome.message + "\n");
  flags::WriteUsage(err, env_.command_line[0], flags_);
  platform::Exit(help ? kStatusPass : kStatusFailure);
}

void Harness::RunRegistry(const std::vector<int64_t>& cpus) {
  const flags::Settings& settings = flags_.settings();
  if (settings.timeout > 0) {
    alarm_ = env_.clock->AfterFunc(settings.timeout, [this] { OnTimeout(); });
  }
  bool ran = RunTestCycles(cpus);
  // The fuzz targets' test runs: there are none to select, so no pattern is looked at.
  ran |= RunExamples();
  if (alarm_) alarm_->Stop();
  if (!ran && settings.bench.empty() && settings.fuzz.empty()) {
    env_.console->Err().Write("testing: warning: no tests to run\n");
  }
  RunBenchmarks(deps_.ImportPath());
}

int Harness::Check() {
  const flags::Settings& settings = flags_.settings();
  base::Stream& err = env_.console->Err();
  const char* message = nullptr;
  if (settings.parallel < 1) {
    message = "testing: -parallel can only be given a positive integer\n";
  } else if (!settings.fuzz.empty() && settings.fuzzcachedir.empty()) {
    message = "testing: -test.fuzzcachedir must be set if -test.fuzz is set\n";
  }
  if (message == nullptr) return kStatusPass;
  err.Write(message);
  flags::WriteUsage(err, env_.command_line[0], flags_);
  return kStatusFailure;
}

void Harness::Shuffle(int64_t seed) {
  std::mt19937_64 generator(static_cast<uint64_t>(seed));
  std::shuffle(registry_.tests.begin(), registry_.tests.end(), generator);
  std::shuffle(registry_.benchmarks.begin(), registry_.benchmarks.end(), generator);
}

void Harness::CheckPattern(const std::string& pattern, const char* flag) {
  const flags::Settings& settings = flags_.settings();
  if (auto error = patterns::CheckSelectionPattern(pattern, flag, settings.skip,
                                                   patterns::MatchVia(deps_))) {
    env_.console->Err().Write(*error);
    platform::Exit(kStatusInvalidInput);
  }
}

bool Harness::RunTestCycles(const std::vector<int64_t>& cpus) {
  const flags::Settings& settings = flags_.settings();
  bool ran = false;
  bool passed = true;
  for (int64_t n : cpus) {
    platform::SetCpuCount(n);
    for (uint64_t cycle = 0; cycle < settings.count; ++cycle) {
      if ((settings.failfast && !passed) || (cycle > 0 && !ran)) break;
      // Named only for a running trace: every cycle passes here.
      platform::TraceScope slice(platform::TraceEnabled() ? "test cycle cpu=" + std::to_string(n)
                                                          : std::string());
      TraceHeap();
      CheckPattern(settings.run, "-test.run");
      Selector selector(settings.run, settings.skip, patterns::MatchVia(deps_));
      for (TestEntry& test : registry_.tests) {
        if (!selector.Selects(test.name)) continue;
        ran = true;
        TestContext context{test.name};
        if (test.body) test.body(context);
      }
    }
  }
  return ran;
}

bool Harness::RunExamples() {
  const flags::Settings& settings = flags_.settings();
  platform::TraceScope slice("examples");
  CheckPattern(settings.run, "-test.run");
  Selector selector(settings.run, settings.skip, patterns::MatchVia(deps_));
  bool ran = false;
  for (ExampleEntry& example : registry_.examples) {
    if (!selector.Selects(example.name)) continue;
    ran = true;
    if (example.body) example.body();
  }
  return ran;
}

void Harness::RunBenchmarks(const std::string& package) {
  const flags::Settings& settings = flags_.settings();
  if (settings.bench.empty()) return;
  platform::TraceScope slice("benchmarks");
  CheckPattern(settings.bench, "-test.bench");
  Selector selector(settings.bench, settings.skip, patterns::MatchVia(deps_));
  for (BenchmarkEntry& benchmark : registry_.benchmarks) {
    if (!selector.Selects(benchmark.name)) continue;
    BenchmarkContext context{benchmark.name, package};
    if (benchmark.body) benchmark.body(context);
  }
}

void Harness::WriteVerdict() {
  platform::TraceScope slice("verdict");
  std::string line = flags_.settings().v.converter ? std::string(1, kFrameMarker) : "";
  line += "PASS\n";
  env_.console->Out().Write(line);
}

void Harness::Close() {
  TraceHeap();
  platform::TraceScope slice("closing");
  if (profiles::StepOutcome status = steps_->Close()) platform::Exit(*status);
}

void Harness::OnTimeout() {
  Close();
  platform::SetFatalReportAllThreads();
  platform::Fatal("test timed out after " + flags::DurationText(flags_.settings().timeout));
}

}  // namespace harness::run
