/*
 * Defines the harness flags as a compile-time table and answers questions about their kinds. Each
 * row ties a name and kind to the Settings member that stores the value, so the flag set can read
 * and write it without code per flag. TableIsSound checks the rows during compilation, because
 * lookup depends on their order and value access on matching kinds and members. The remaining
 * functions tell the parser and the usage text how a kind behaves.
 */
#include "harness/flags/flag_table.h"

#include <array>

namespace harness::flags {
namespace {

using K = Kind;
// Gives the last field of a row a readable name; rows that omit it refuse zero.
constexpr bool kZeroAllowed = true;

// A new row goes at its sorted place, where a name precedes the longer names it begins: "test.cpu"
// comes before "test.cpuprofile". It also needs a Settings member of the type its kind stores,
// whose initial value becomes the default.
constexpr auto kFlags = std::to_array<Flag>({
    {"test.bench", K::kString, "run only benchmarks matching `regexp`", &Settings::bench},
    {"test.benchmem", K::kBool, "print memory allocations for benchmarks", &Settings::benchmem},
    {"test.benchtime", K::kDurationOrCount,
     "run each benchmark for duration `d` or N times if `d` is of the form Nx",
     &Settings::benchtime},
    {"test.blockprofile", K::kString, "write to `file` a profile of where concurrent tasks block",
     &Settings::blockprofile},
    {"test.blockprofilerate", K::kInt,
     "set blocking profile `rate` (see platform::SetBlockingSampleRate)",
     &Settings::blockprofilerate},
    {"test.count", K::kUint, "run tests and benchmarks `n` times", &Settings::count},
    {"test.coverdir", K::kString, "write coverage intermediate files to this directory",
     &Settings::coverdir},
    {"test.coverprofile", K::kString, "write a coverage profile to `file`",
     &Settings::coverprofile},
    {"test.cpu", K::kString, "comma-separated `list` of cpu counts to run each test with",
     &Settings::cpu},
    {"test.cpuprofile", K::kString, "write a cpu profile to `file`", &Settings::cpuprofile},
    {"test.failfast", K::kBool, "do not start new tests after the first test failure",
     &Settings::failfast},
    {"test.fullpath", K::kBool, "show full file names in error messages", &Settings::fullpath},
    {"test.fuzz", K::kString, "run the fuzz test matching `regexp`", &Settings::fuzz},
    {"test.fuzzcachedir", K::kString,
     "directory where interesting fuzzing inputs are stored (for use only by the test runner)",
     &Settings::fuzzcachedir},
    {"test.fuzzminimizetime", K::kDurationOrCount,
     "time to spend minimizing a value after finding a failing input", &Settings::fuzzminimizetime,
     kZeroAllowed},
    {"test.fuzztime", K::kDurationOrCount, "time to spend fuzzing; default is to run indefinitely",
     &Settings::fuzztime},
    {"test.fuzzworker", K::kBool,
     "coordinate with the parent process to fuzz random values (for use only by the test "
     "runner)",
     &Settings::fuzzworker},
    {"test.list", K::kString, "list tests, examples, and benchmarks matching `regexp` then exit",
     &Settings::list},
    {"test.memprofile", K::kString, "write an allocation profile to `file`", &Settings::memprofile},
    {"test.memprofilerate", K::kInt,
     "set memory allocation profiling `rate` (see platform::SetAllocationSampleRate)",
     &Settings::memprofilerate},
    {"test.mutexprofile", K::kString,
     "write a mutex contention profile to the named file after execution", &Settings::mutexprofile},
    {"test.mutexprofilefraction", K::kInt,
     "hand a value of 0 or more to platform::SetContentionSampleFraction",
     &Settings::mutexprofilefraction},
    {"test.outputdir", K::kString, "write profiles to `dir`", &Settings::outputdir},
    {"test.paniconexit0", K::kBool,
     "a request to exit with status 0 makes the process fail loudly instead",
     &Settings::paniconexit0},
    {"test.parallel", K::kInt, "run at most `n` tests in parallel", &Settings::parallel},
    {"test.run", K::kString, "run only tests and examples matching `regexp`", &Settings::run},
    {"test.short", K::kBool, "run smaller test suite to save time", &Settings::short_},
    {"test.shuffle", K::kString, "randomize the execution order of tests and benchmarks",
     &Settings::shuffle},
    {"test.skip", K::kString, "do not list or run tests matching `regexp`", &Settings::skip},
    {"test.testlogfile", K::kString,
     "write test action log to `file` (for use only by the test runner)", &Settings::testlogfile},
    {"test.timeout", K::kDuration,
     "panic test binary after duration `d` (default 0, timeout disabled)", &Settings::timeout},
    {"test.trace", K::kString, "write an execution trace to `file`", &Settings::trace},
    {"test.v", K::kVerbosity, "verbose: print additional output", &Settings::v},
});

// The alternative of SettingMember that a kind writes.
constexpr size_t MemberIndex(Kind kind) {
  // These numbers are positions in SettingMember, so reordering or inserting alternatives there
  // means changing them here as well.
  switch (kind) {
    case K::kBool:
      return 0;
    case K::kInt:
    case K::kDuration:
      return 1;
    case K::kUint:
      return 2;
    case K::kString:
      return 3;
    case K::kVerbosity:
      return 4;
    case K::kDurationOrCount:
      return 5;
  }
  // One past the last alternative, so a kind without a case matches no member and fails the table
  // check.
  return 6;
}

// The listing, the name lookup and the value setters all rely on these.
constexpr bool TableIsSound() {
  for (size_t i = 0; i < kFlags.size(); ++i) {
    const Flag& f = kFlags[i];
    // Five characters is the bare prefix "test.", with no name after it.
    if (!f.name.starts_with("test.") || f.name.size() == 5) return false;
    // The strict comparison rejects duplicates as well as misplaced rows, both of which would
    // upset the binary search in FlagSet::Find.
    if (i > 0 && !(kFlags[i - 1].name < f.name)) return false;
    // A mismatch would otherwise surface only at run time, when std::get throws. Swapping kInt and
    // kDuration is not noticed here, since both use alternative 1.
    if (f.member.index() != MemberIndex(f.kind)) return false;
    // Only the duration-or-count parser is given this field, so on another kind it would have no
    // effect.
    if (f.zero_allowed && f.kind != K::kDurationOrCount) return false;
  }
  return true;
}
// Evaluated by the compiler, so a bad row stops the build.
static_assert(TableIsSound(), "flag table: names, order or members out of line");

}  // namespace

// The span views static storage, so pointers to rows, such as those Find returns, stay valid
// throughout the run.
std::span<const Flag> FlagTable() { return kFlags; }

// Verbosity counts because a bare -test.v is complete: the parser supplies "true" and leaves the
// next word alone.
bool IsBoolStyle(Kind kind) { return kind == K::kBool || kind == K::kVerbosity; }

// This is the zero of the kind, not the flag's default: -test.count starts at 1, yet its kind
// gives "0". Verbosity shares "false" with the booleans, and a duration-or-count is written as a
// zero duration.
std::string_view ZeroText(Kind kind) {
  switch (kind) {
    case K::kBool:
    case K::kVerbosity:
      return "false";
    case K::kInt:
    case K::kUint:
      return "0";
    case K::kString:
      return "";
    case K::kDuration:
    case K::kDurationOrCount:
      return "0s";
  }
  return "";
}

// An empty word means that no separate argument follows the flag. Duration-or-count gets the
// neutral "value" because it accepts two forms, such as "1s" and "100x".
std::string_view KindArgWord(Kind kind) {
  switch (kind) {
    case K::kBool:
    case K::kVerbosity:
      return "";
    case K::kInt:
      return "int";
    case K::kUint:
      return "uint";
    case K::kString:
      return "string";
    case K::kDuration:
      return "duration";
    case K::kDurationOrCount:
      return "value";
  }
  return "";
}

}  // namespace harness::flags
