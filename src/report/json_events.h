#pragma once

// The run's events as JSON Lines: one object per line, in the schema that docs/run-report.md
// documents. Texts that come from the run are JSON strings in which
// each byte that is not part of well-formed UTF-8 reads U+FFFD; such a text is followed by
// a field with the exact bytes in base64, so that nothing of the run is lost.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/run_reader.h"

namespace report {

using TimePoint = std::chrono::system_clock::time_point;

struct RunStart {
  std::string package;
  // The command that run-report started; empty for a saved run, whose command it does
  // not know.
  std::vector<std::string> command;
  std::optional<TimePoint> time;  // unknown for a saved run
};

struct RunEnd {
  std::optional<int> status;  // unknown only for a saved run that was cut off
  StatusSource source = StatusSource::kUnknown;
  int signal = 0;                         // the signal that ended the process, or 0
  std::optional<double> elapsed_seconds;  // unknown for a saved run
};

// Each appends one JSON object and a line feed.
//   start of a saved run, package "p" ->
//       {"event":"start","package":"p","program":null,"args":null,"time":null}
//   output "a\xFFb"                  -> {"event":"output","text":"a\ufffdb","bytes":"Yf9i"}
//   output "PA" with no line feed    -> {"event":"output","text":"PA","partial":true}
//   verdict "PASS\r"                 -> {"event":"verdict","result":"pass","text":"PASS\r"}
void AppendStartEvent(std::string& out, const RunStart& start);
void AppendEvent(std::string& out, const Event& event);
void AppendEndEvent(std::string& out, const RunEnd& end);

// The words of the kinds, as the events name them: "usage", "setting", "pattern"...
std::string_view ErrorKindName(ErrorKind kind);

// Base64 (RFC 4648, with padding).  "" -> ""   "f" -> "Zg=="   "foo" -> "Zm9v"
std::string Base64(std::string_view bytes);

// The time in UTC as 2026-12-15T09:41:07.123456Z, or with `fraction` false as
// 2026-12-15T09:41:07.
std::string UtcTimeText(TimePoint time, bool fraction);

}  // namespace report
