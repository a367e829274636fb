#pragma once

// The run as a JUnit XML report: one suite, named by the package path, without test cases
// (the registry is empty), with an <error> when the run did not pass and the whole output
// in <system-out>.

#include <optional>
#include <string>
#include <string_view>

#include "report/json_events.h"

namespace report {

// The <error> of a run that did not pass.
struct JUnitError {
  std::string message;  // one line
  std::string type;     // the error kind's word, or "status" when no harness error explains it
  std::string text;
};

struct JUnitSuite {
  std::string package;
  std::optional<TimePoint> start;         // no timestamp attribute when unknown
  std::optional<double> elapsed_seconds;  // no time attribute when unknown
  std::optional<JUnitError> error;        // none when the run passed
  std::string output;                     // the run's bytes
};

std::string JUnitXml(const JUnitSuite& suite);

// What explains the end of a run whose status is not 0 (none when it is 0). The harness
// error that ended the output explains it, unless a signal ended the process: that line
// (without a carriage return) is the message, its kind's word the type, and the fatal
// report, when `fatal_report` holds one, the text. Otherwise the status does, with the
// type "status":
//   status 1 after a pattern error -> {the error's line, "pattern", the error's line}
//   status 2 after a timeout       -> {the report's first line, "timeout", the report}
//   status unknown                 -> "the run was cut off before it showed its status"
//   status 137, signal 9           -> "ended by signal 9"
//   status 3, no error             -> "exit status 3"
std::optional<JUnitError> RunError(const RunEnd& end, const StatusReading& reading,
                                   std::string_view fatal_report);

// Appends `bytes` as XML character data, or as an attribute value when `attribute`.
// Markup characters become references; line feeds and tabs stay in text but become
// references in attributes, where a reader would turn them into spaces; carriage returns
// become references everywhere. What XML 1.0 cannot carry at all, even as a reference,
// is written in the quoted form's notation: control characters and bytes that are not
// well-formed UTF-8 as \xHH, U+FFFE and U+FFFF as \ufffe and \uffff.
//   a<b&"c"  -> a&lt;b&amp;&quot;c&quot;
//   <0x16>PASS -> \x16PASS
//   <0xFF>   -> \xff
void AppendXmlText(std::string& out, std::string_view bytes, bool attribute);

}  // namespace report
