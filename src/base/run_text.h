#pragma once

// The text of a run that the test executable writes and run-report reads back: what the
// two programs must spell alike is spelled here once. The executable builds its messages
// from these openings; run-report classifies a line by them alone, never by the rest of
// the message, which names flags, files and reasons.

#include <string>
#include <string_view>

namespace base::run_text {

// The package whose test executable this tree builds. The executable does not print it:
// run-report names a run after it unless told otherwise.
inline constexpr std::string_view kPackagePath = "brindlemoor/tarnwick/tests";

// The -test.v value that selects converter mode.
inline constexpr std::string_view kConverterWord = "tojson";

// In converter mode this byte opens the verdict line; the verdict of a run that passed.
inline constexpr char kFrameMarker = '\x16';
inline constexpr std::string_view kPass = "PASS";

// The fatal report's first line: kPanic and the message, which for the timeout alarm
// opens with kTimedOut and goes on with the timeout's duration.
inline constexpr std::string_view kPanic = "panic: ";
inline constexpr std::string_view kTimedOut = "test timed out after ";

// The heading of the usage listing: kUsageHeading, the program name and kUsageHeadingEnd.
inline constexpr std::string_view kUsageHeading = "Usage of ";
inline constexpr std::string_view kUsageHeadingEnd = ":";

// The command-line parser's messages, printed before the usage listing. The two invalid
// value forms go on with the value in its quoted form.
inline constexpr std::string_view kUndefinedFlag = "flag provided but not defined: -";
inline constexpr std::string_view kBadFlagSyntax = "bad flag syntax: ";
inline constexpr std::string_view kInvalidBoolean = "invalid boolean value ";
inline constexpr std::string_view kMissingArgument = "flag needs an argument: -";
inline constexpr std::string_view kInvalidFlagValue = "invalid value ";

// The harness's own lines open with kHarness; the rest of each is one of the forms below.
inline constexpr std::string_view kHarness = "testing: ";
// A warning, such as "testing: warning: no tests to run", explains no status.
inline constexpr std::string_view kWarning = "warning: ";
// Rejected settings (exit status 2), read by their first word.
inline constexpr std::string_view kParallelRefused =
    "-parallel can only be given a positive integer";
inline constexpr std::string_view kFuzzCacheDirMissing =
    "-test.fuzzcachedir must be set if -test.fuzz is set";
inline constexpr std::string_view kShuffleRefused =
    "-shuffle should be \"off\", \"on\", or a valid integer: ";
// An invalid -test.cpu entry (exit status 1): kInvalidCpuEntry, the quoted entry and
// kCpuEntryEnd. The same words as the parser's kInvalidFlagValue, named separately so that
// either may be reworded alone: the reader tells the two by kHarness and kCpuEntryEnd.
inline constexpr std::string_view kInvalidCpuEntry = "invalid value ";
inline constexpr std::string_view kCpuEntryEnd = " for -test.cpu";
// An invalid name pattern (exit status 1): "invalid regexp for ..." or "invalid regexp in
// -test.list ...".
inline constexpr std::string_view kInvalidPattern = "invalid regexp ";
// A refused coverage flag: kCoverageRefused, the flag and kCoverageRefusedEnd.
inline constexpr std::string_view kCoverageRefused = "cannot use ";
inline constexpr std::string_view kCoverageRefusedEnd =
    " because test binary was not built with coverage enabled";
// The file steps: a file that cannot be created, a profile or trace that cannot be begun,
// or a file that cannot be written. The first is the runtime's error as it stands,
// "open NAME: reason" (platform::CreateFile), which kCantCreate opens.
inline constexpr std::string_view kCantCreate = "open ";
inline constexpr std::string_view kCantStart = "can't start ";
inline constexpr std::string_view kCantWrite = "can't write ";

// One of the harness's own lines: kHarness, `text` and a line feed.
inline std::string HarnessLine(std::string_view text) {
  std::string line(kHarness);
  line += text;
  line += '\n';
  return line;
}

}  // namespace base::run_text
