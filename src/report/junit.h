#pragma once

// The run as a JUnit XML report: one suite, named by the package path, holding one test
// case for the run itself (the registry is empty, so the run is the one thing that passes
// or fails). The case carries an <error> or a <failure> when the run did not pass, and the
// whole output in its <system-out>. The report keeps to what CI systems' JUnit readers
// validate against (tests/report/junit_report.xsd).

#include <optional>
#include <string>
#include <string_view>

#include "report/json_events.h"

namespace report {

// The test case's name: one word whatever started the run, so that a run started by
// run-report and a saved one, on either system, are one case in a CI system's history.
inline constexpr std::string_view kRunCaseName = "run";

// Why a run did not pass, as its test case shows it.
struct JUnitFault {
  // A <failure> when the run's own verdict failed; an <error> when something else ended
  // it: a harness error, a signal, a status that the output does not explain.
  bool failed_verdict = false;
  std::string message;  // one line
  std::string type;     // the error kind's word, or "status" when no harness error explains it
  std::string text;
};

struct JUnitSuite {
  std::string package;
  std::optional<TimePoint> start;         // no timestamp attribute when unknown
  std::string hostname;                   // no hostname attribute when empty
  std::optional<double> elapsed_seconds;  // no time attributes when unknown
  std::optional<JUnitFault> fault;        // none when the run passed
  std::string output;                     // the run's bytes
};

std::string JUnitXml(const JUnitSuite& suite);

// What explains the end of a run whose status is not 0 (none when it is 0). The harness
// error that ended the output explains it, unless a signal ended the process: that line
// (without a carriage return) is the message, its kind's word the type, and the fatal
// report, when `fatal_report` holds one, the text. Otherwise the status does, with the
// type "status", as a failure when the output ended with a failed verdict:
//   status 1 after a pattern error -> error {the error's line, "pattern", the error's line}
//   status 2 after a timeout       -> error {the report's first line, "timeout", the report}
//   status 1 after a failed verdict -> failure {"exit status 1", "status", "exit status 1"}
//   status unknown                 -> error "the run was cut off before it showed its status"
//   status 137, signal 9           -> error "ended by signal 9"
//   status 3, no error             -> error "exit status 3"
std::optional<JUnitFault> RunFault(const RunEnd& end, const StatusReading& reading,
                                   std::string_view fatal_report);

// A `time` attribute's value: seconds rounded to the millisecond, with three decimals,
// since CI readers reject more; a value below zero or no number at all reads 0.
//   0.0012834 -> "0.001"   1.9996 -> "2.000"   12 -> "12.000"   -0.5, NaN -> "0.000"
std::string JUnitSeconds(double seconds);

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
