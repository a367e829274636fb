#include "report/run_reader.h"

#include <array>

#include "base/run_text.h"

namespace report {
namespace {

namespace run_text = base::run_text;
using run_text::kHarness;
using run_text::kPanic;

// The openings of the command-line parser's messages; each is followed by the usage
// listing. `quoted`: the opening goes on with a quoted value.
struct ParserMessage {
  std::string_view opening;
  bool quoted;
};
constexpr std::array<ParserMessage, 5> kParserMessages = {{
    {run_text::kUndefinedFlag, false},
    {run_text::kBadFlagSyntax, false},
    {run_text::kInvalidBoolean, true},
    {run_text::kMissingArgument, false},
    {run_text::kInvalidFlagValue, true},
}};

// Past this many bytes, held lines are not the parser's message: one command-line word
// is far shorter.
constexpr size_t kMaxHeld = 1 << 20;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Whether `text` begins with `first` and then `second`.
bool StartsWith(std::string_view text, std::string_view first, std::string_view second) {
  return StartsWith(text, first) && StartsWith(text.substr(first.size()), second);
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A message up to and with its first space: the rejected settings are known by their flag.
constexpr std::string_view FirstWord(std::string_view message) {
  return message.substr(0, message.find(' ') + 1);
}

// The line as the classification sees it: a Windows line end's carriage return dropped.
std::string_view Trimmed(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool IsUsageHeading(std::string_view line) {
  line = Trimmed(line);
  return StartsWith(line, run_text::kUsageHeading) && EndsWith(line, run_text::kUsageHeadingEnd);
}

bool MayBeParserMessage(std::string_view line) {
  for (const ParserMessage& message : kParserMessages) {
    if (StartsWith(line, message.opening, message.quoted ? "\"" : "")) return true;
  }
  return false;
}

// The class of one of the harness's own lines, or nothing for the no-tests warning and
// other warnings, which explain no status.
std::optional<ErrorKind> HarnessLineKind(std::string_view line) {
  line = Trimmed(line);
  std::string_view rest = line.substr(kHarness.size());
  if (StartsWith(rest, run_text::kWarning)) return std::nullopt;
  if (StartsWith(rest, run_text::kInvalidPattern)) return ErrorKind::kPattern;
  if (StartsWith(rest, run_text::kInvalidCpuEntry) && EndsWith(rest, run_text::kCpuEntryEnd)) {
    return ErrorKind::kSetting;
  }
  if (StartsWith(rest, FirstWord(run_text::kParallelRefused)) ||
      StartsWith(rest, FirstWord(run_text::kFuzzCacheDirMissing)) ||
      StartsWith(rest, FirstWord(run_text::kShuffleRefused))) {
    return ErrorKind::kSetting;
  }
  // Both coverage flags, -test.coverprofile and -test.coverdir.
  if (StartsWith(rest, run_text::kCoverageRefused, "-test.cover")) return ErrorKind::kCoverage;
  // A file that cannot be created, begun or written.
  if (StartsWith(rest, run_text::kCantCreate) || StartsWith(rest, run_text::kCantWrite) ||
      StartsWith(rest, run_text::kCantStart)) {
    return ErrorKind::kFile;
  }
  return ErrorKind::kOther;
}

}  // namespace

int StatusOfError(ErrorKind kind, std::string_view text) {
  if (kind == ErrorKind::kPattern) return 1;
  if (kind == ErrorKind::kSetting && StartsWith(text, kHarness, run_text::kInvalidCpuEntry))
    return 1;
  return 2;
}

bool VerdictPassed(const Event& verdict) { return Trimmed(verdict.text) == run_text::kPass; }

void RunReader::Feed(std::string_view bytes, std::vector<Event>& events) {
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      return;
    }
    if (partial_.empty()) {
      Line(bytes.substr(0, end), true, events);
    } else {
      partial_.append(bytes.substr(0, end));
      std::string line = std::move(partial_);
      partial_.clear();
      Line(line, true, events);
    }
    bytes.remove_prefix(end + 1);
  }
}

void RunReader::Finish(std::vector<Event>& events) {
  if (!partial_.empty()) {
    std::string line = std::move(partial_);
    partial_.clear();
    Line(line, false, events);
  }
  ReleaseHeld(events);
  if (in_fatal_) {
    Event fatal{EventType::kFatal, std::move(fatal_)};
    fatal_.clear();
    in_fatal_ = false;
    Emit(std::move(fatal), events);
  }
}

void RunReader::Line(std::string_view line, bool line_end, std::vector<Event>& events) {
  bool first = first_line_;
  first_line_ = false;
  bool framed = !line.empty() && line[0] == run_text::kFrameMarker;
  if (in_fatal_ && !framed) {
    // The report is kept whole; a verdict line the run's own thread wrote meanwhile is
    // still the verdict.
    fatal_.append(line);
    if (line_end) fatal_ += '\n';
    return;
  }

  if (!held_.empty()) {
    if (IsUsageHeading(line)) {
      Event message{EventType::kError, "", true, ErrorKind::kUsage};
      for (size_t i = 0; i < held_.size(); ++i) {
        if (i > 0) message.text += '\n';
        message.text += held_[i].text;
      }
      held_.clear();
      held_size_ = 0;
      Emit(std::move(message), events);
    } else if (framed || StartsWith(line, kPanic) || StartsWith(line, kHarness) ||
               held_size_ + line.size() > kMaxHeld || !line_end) {
      ReleaseHeld(events);
    } else {
      // A line feed inside the offending word splits the message.
      held_.push_back({EventType::kOutput, std::string(line), line_end});
      held_size_ += line.size() + 1;
      return;
    }
  } else if (first && line_end && MayBeParserMessage(line)) {
    // The parser runs before anything else prints, so its message opens the output.
    held_.push_back({EventType::kOutput, std::string(line), line_end});
    held_size_ = line.size() + 1;
    return;
  }

  if (framed) {
    Emit({EventType::kVerdict, std::string(line.substr(1)), line_end}, events);
  } else if (StartsWith(line, kPanic)) {
    bool timeout = StartsWith(line, kPanic, run_text::kTimedOut);
    Emit({EventType::kError, std::string(line), line_end,
          timeout ? ErrorKind::kTimeout : ErrorKind::kPanic},
         events);
    in_fatal_ = true;
    fatal_.assign(line);
    if (line_end) fatal_ += '\n';
  } else if (StartsWith(line, kHarness)) {
    if (std::optional<ErrorKind> kind = HarnessLineKind(line)) {
      Emit({EventType::kError, std::string(line), line_end, *kind}, events);
    } else {
      Emit({EventType::kOutput, std::string(line), line_end}, events);
    }
  } else {
    if (first && IsUsageHeading(line)) help_ = true;
    Emit({EventType::kOutput, std::string(line), line_end}, events);
  }
}

void RunReader::ReleaseHeld(std::vector<Event>& events) {
  for (Event& event : held_) Emit(std::move(event), events);
  held_.clear();
  held_size_ = 0;
}

void RunReader::Emit(Event event, std::vector<Event>& events) {
  switch (event.type) {
    case EventType::kOutput:
      if (IsUsageHeading(event.text)) {
        in_usage_ = true;
      } else if (!in_usage_) {
        // The run went on after the error: it was not what ended the run.
        final_error_.clear();
        final_error_status_.reset();
        other_than_help_ = true;
      }
      break;
    case EventType::kError:
      final_error_ = event.text;
      final_error_kind_ = event.kind;
      final_error_status_ = StatusOfError(event.kind, event.text);
      in_usage_ = false;
      other_than_help_ = true;
      break;
    case EventType::kVerdict:
      // A verdict line cut short is no verdict, unless the word is already whole.
      if (event.line_end || VerdictPassed(event)) verdict_passed_ = VerdictPassed(event);
      if (!in_fatal_) {
        final_error_.clear();
        final_error_status_.reset();
      }
      in_usage_ = false;
      other_than_help_ = true;
      break;
    case EventType::kFatal:
      break;
  }
  events.push_back(std::move(event));
}

StatusReading RunReader::Status() const {
  StatusReading reading;
  if (final_error_status_) {
    reading.status = final_error_status_;
    reading.source = StatusSource::kError;
    reading.explanation = final_error_;
    reading.explanation_kind = final_error_kind_;
  } else if (verdict_passed_) {
    reading.status = *verdict_passed_ ? 0 : 1;
    reading.source = StatusSource::kVerdict;
  } else if (help_ && !other_than_help_) {
    reading.status = 0;
    reading.source = StatusSource::kHelp;
  }
  return reading;
}

}  // namespace report
