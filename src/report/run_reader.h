#pragma once

// Reads the merged output of a converter-mode run of the test executable and turns its
// lines into events: plain output, the harness's error lines, the verdict line and the
// fatal report. The reader knows the executable's message forms, not its flags: it never
// asks what the command line was, so a saved run reads the same as a live one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

enum class EventType {
  kOutput,   // a line that is none of the others
  kError,    // a harness error line (or, for a usage error, the parser's message)
  kVerdict,  // the line that the frame marker (base::run_text::kFrameMarker) opens
  kFatal,    // the whole fatal report, from its panic line to the end of the run
};

// The classes of harness errors, by the step that prints them.
enum class ErrorKind {
  kUsage,     // the command-line parser's message before the usage listing
  kSetting,   // -test.parallel, -test.fuzz, -test.shuffle and -test.cpu checks
  kPattern,   // an invalid name pattern
  kCoverage,  // a refused coverage flag
  kFile,      // a profile, trace or test log file step
  kTimeout,   // the first line of a timeout's fatal report
  kPanic,     // the first line of any other fatal report
  kOther,     // a harness error line of no known form
};

struct Event {
  EventType type = EventType::kOutput;
  // The line's bytes without the marker and the line feed (a carriage return before the
  // line feed stays); several lines for a usage error's message that a line feed in the
  // offending word split; the whole report, line feeds included, for kFatal.
  std::string text;
  // False for a last line that the run ended before its line feed.
  bool line_end = true;
  ErrorKind kind = ErrorKind::kOther;  // kError only

  bool operator==(const Event&) const = default;
};

// The exit status that an error of `kind` with `text` ends the run with: 1 for an invalid
// pattern or -test.cpu entry, 2 for the others.
int StatusOfError(ErrorKind kind, std::string_view text);

// For a verdict event: whether the verdict line says the run passed.
bool VerdictPassed(const Event& verdict);

// Where a run's exit status comes from: the process that run-report ran, or what the
// output shows.
enum class StatusSource {
  kProcess,  // the process's own exit status (never the reader's)
  kVerdict,  // the verdict line, with no error after it
  kError,    // the harness error that ends the output (or the fatal report)
  kHelp,     // the output is the usage listing alone
  kUnknown,  // the output does not tell (a run cut off, or one that prints nothing)
};

struct StatusReading {
  std::optional<int> status;
  StatusSource source = StatusSource::kUnknown;
  // The line that explains a non-zero status: the error (for a fatal report, its first
  // line) that ended the run, and its kind. Empty when there is none.
  std::string explanation;
  ErrorKind explanation_kind = ErrorKind::kOther;
};

class RunReader {
 public:
  // Appends the events that `bytes` completes to `events`. The run may come in pieces of
  // any size: the events do not depend on where it is cut.
  void Feed(std::string_view bytes, std::vector<Event>& events);

  // Ends the run: appends the events of a last line without a line feed, of lines held
  // back while their meaning was open, and of the fatal report.
  void Finish(std::vector<Event>& events);

  // What the output read so far says about the exit status (final after Finish).
  StatusReading Status() const;

 private:
  void Line(std::string_view line, bool line_end, std::vector<Event>& events);
  void Emit(Event event, std::vector<Event>& events);
  void ReleaseHeld(std::vector<Event>& events);

  std::string partial_;  // bytes of a line whose line feed has not come yet
  bool first_line_ = true;

  // Lines that may be the parser's message, kept until the usage listing's heading shows
  // that they are, or another line that they are not.
  std::vector<Event> held_;
  size_t held_size_ = 0;

  bool in_fatal_ = false;
  std::string fatal_;

  bool help_ = false;             // the output opened with the usage listing
  bool other_than_help_ = false;  // and something that is not the listing came too
  bool in_usage_ = false;         // the lines since a usage listing's heading
  std::optional<bool> verdict_passed_;

  // The last error, while nothing but the usage listing or the fatal report follows it.
  std::string final_error_;
  ErrorKind final_error_kind_ = ErrorKind::kOther;
  std::optional<int> final_error_status_;
};

}  // namespace report
