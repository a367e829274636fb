/*
 * Writes a run as JSON Lines by appending to a string the caller owns, so nothing here does output
 * or keeps state between calls. Each event function opens an object, adds the fields of its case
 * and closes with a brace and a line feed. Single texts go through AppendText, which escapes them
 * and adds their exact bytes through Base64 where UTF-8 decoding fails; the argument list follows
 * the same scheme with two arrays. UtcTimeText supplies the start event's time.
 */
#include "report/json_events.h"

#include <cinttypes>
#include <cstdio>

#include "base/json_text.h"
#include "base/run_text.h"
#include "base/utf8.h"

namespace report {
namespace {

using base::AppendJsonString;

// Decodes one character at a time and stops at the first that fails; empty input counts as
// well-formed.
bool IsWellFormedUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    base::Utf8Char decoded = base::DecodeUtf8Char(bytes);
    if (!decoded.valid) return false;
    bytes.remove_prefix(static_cast<size_t>(decoded.size));
  }
  return true;
}

// `"name":"text"`, and `,"name_bytes":"..."` with the exact bytes when the text is not
// well-formed UTF-8. `bytes_name` empty: "bytes".
void AppendText(std::string& out, std::string_view name, std::string_view text,
                std::string_view bytes_name) {
  // Both field names are copied without escaping, so they must be plain words that need none; only
  // the text is escaped.
  out += '"';
  out += name;
  out += "\":";
  AppendJsonString(out, text);
  if (!IsWellFormedUtf8(text)) {
    out += ",\"";
    out += bytes_name;
    out += "\":\"";
    out += Base64(text);
    out += '"';
  }
}

void AppendStatus(std::string& out, std::optional<int> status) {
  out += status ? std::to_string(*status) : "null";
}

std::string_view SourceName(StatusSource source) {
  switch (source) {
    case StatusSource::kProcess:
      return "process";
    case StatusSource::kVerdict:
      return "verdict";
    case StatusSource::kError:
      return "error";
    case StatusSource::kHelp:
      return "help";
    case StatusSource::kUnknown:
      break;
  }
  return "unknown";
}

// The fatal report's message: its first line after the panic opening.
std::string_view FatalMessage(std::string_view report) {
  // Without a line feed, find gives npos and substr keeps the whole report.
  report = report.substr(0, report.find('\n'));
  if (!report.empty() && report.back() == '\r') report.remove_suffix(1);
  using base::run_text::kPanic;
  // A line shorter than the opening compares unequal, so nothing is cut from it.
  if (report.substr(0, kPanic.size()) == kPanic) report.remove_prefix(kPanic.size());
  return report;
}

}  // namespace

std::string_view ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kUsage:
      return "usage";
    case ErrorKind::kSetting:
      return "setting";
    case ErrorKind::kPattern:
      return "pattern";
    case ErrorKind::kCoverage:
      return "coverage";
    case ErrorKind::kFile:
      return "file";
    case ErrorKind::kTimeout:
      return "timeout";
    case ErrorKind::kPanic:
      return "panic";
    case ErrorKind::kOther:
      break;
  }
  return "other";
}

void AppendStartEvent(std::string& out, const RunStart& start) {
  out += "{\"event\":\"start\",";
  AppendText(out, "package", start.package, "package_bytes");
  if (start.command.empty()) {
    out += ",\"program\":null,\"args\":null";
  } else {
    out += ',';
    AppendText(out, "program", start.command[0], "program_bytes");
    out += ",\"args\":[";
    // Starts at word 1, as word 0 is the program. One malformed argument is enough to call for the
    // second array.
    bool all_well_formed = true;
    for (size_t i = 1; i < start.command.size(); ++i) {
      if (i > 1) out += ',';
      AppendJsonString(out, start.command[i]);
      all_well_formed &= IsWellFormedUtf8(start.command[i]);
    }
    out += ']';
    if (!all_well_formed) {
      // Holds every argument, well-formed ones too, so that an index means the same in both
      // arrays: "a" and the byte FF give ["YQ==","/w=="].
      out += ",\"args_bytes\":[";
      for (size_t i = 1; i < start.command.size(); ++i) {
        if (i > 1) out += ',';
        out += '"';
        out += Base64(start.command[i]);
        out += '"';
      }
      out += ']';
    }
  }
  out += ",\"time\":";
  if (start.time) {
    out += '"';
    out += UtcTimeText(*start.time, true);
    out += '"';
  } else {
    out += "null";
  }
  out += "}\n";
}

// Each case leaves its object open after a comma, and the shared tail adds the text field, the
// partial mark and the closing brace. A new case must end with a comma too, or the line is not
// valid JSON.
void AppendEvent(std::string& out, const Event& event) {
  switch (event.type) {
    case EventType::kOutput:
      out += "{\"event\":\"output\",";
      break;
    case EventType::kError:
      out += "{\"event\":\"error\",\"kind\":\"";
      out += ErrorKindName(event.kind);
      out += "\",";
      break;
    case EventType::kVerdict:
      out += "{\"event\":\"verdict\",\"result\":\"";
      out += VerdictPassed(event) ? "pass" : "fail";
      out += "\",";
      break;
    case EventType::kFatal:
      out += "{\"event\":\"fatal\",";
      // The message is only the first line; the text field below still carries the whole report.
      AppendText(out, "message", FatalMessage(event.text), "message_bytes");
      out += ',';
      break;
  }
  AppendText(out, "text", event.text, "bytes");
  if (!event.line_end) out += ",\"partial\":true";
  out += "}\n";
}

void AppendEndEvent(std::string& out, const RunEnd& end) {
  out += "{\"event\":\"end\",\"verdict\":\"";
  // An empty optional does not equal 0, so a run of unknown status reads as failed.
  out += end.status == 0 ? "pass" : "fail";
  out += "\",\"status\":";
  AppendStatus(out, end.status);
  out += ",\"status_from\":\"";
  out += SourceName(end.source);
  out += '"';
  if (end.source == StatusSource::kUnknown) out += ",\"cut_off\":true";
  if (end.signal != 0) out += ",\"signal\":" + std::to_string(end.signal);
  out += ",\"elapsed\":";
  if (end.elapsed_seconds) {
    char number[32];
    std::snprintf(number, sizeof(number), "%.6f", *end.elapsed_seconds);
    out += number;
  } else {
    out += "null";
  }
  out += "}\n";
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // The exact final length: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // The cast through uint8_t matters where char is signed: byte FF would otherwise widen to
  // FFFFFFFF and spoil the other bytes of its group.
  auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, read as four 6-bit digits: "foo" is 666F6F, digits 25, 38, 61, 47,
    // so "Zm9v".
    uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    text += kDigits[group >> 18];
    text += kDigits[(group >> 12) & 63];
    text += kDigits[(group >> 6) & 63];
    text += kDigits[group & 63];
  }
  // One byte left fills two digits, the second padded with zero bits: "f" gives 25 and 32, so
  // "Zg==".
  if (i + 1 == bytes.size()) {
    uint32_t group = byte(i) << 16;
    text += kDigits[group >> 18];
    text += kDigits[(group >> 12) & 63];
    text += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left fill three digits: "fo" gives 25, 38 and 60, so "Zm8=".
    uint32_t group = byte(i) << 16 | byte(i + 1) << 8;
    text += kDigits[group >> 18];
    text += kDigits[(group >> 12) & 63];
    text += kDigits[(group >> 6) & 63];
    text += '=';
  }
  return text;
}

std::string UtcTimeText(TimePoint time, bool fraction) {
  using namespace std::chrono;
  // floor rounds towards the past, where a plain cast rounds towards zero. A time before 1970 thus
  // still falls on its own day, and of_day stays from 0 up to one day's microseconds.
  auto micros = floor<microseconds>(time).time_since_epoch().count();
  sys_days day = floor<days>(time);
  year_month_day date(day);
  int64_t of_day = micros - duration_cast<microseconds>(day.time_since_epoch()).count();
  int64_t seconds = of_day / 1000000;
  char text[40];
  std::snprintf(text, sizeof(text), "%04d-%02u-%02uT%02" PRId64 ":%02" PRId64 ":%02" PRId64,
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), seconds / 3600, seconds / 60 % 60, seconds % 60);
  std::string result = text;
  if (fraction) {
    // Overwrites the buffer, which is possible because result already holds a copy of the date and
    // time.
    std::snprintf(text, sizeof(text), ".%06" PRId64 "Z", of_day % 1000000);
    result += text;
  }
  return result;
}

}  // namespace report
