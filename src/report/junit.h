#pragma once

// The run as a JUnit XML report: one suite, named by the package path, without test cases
// (the registry is empty), with an <error> when the run did not pass and the whole output
// in <system-out>.

#include <optional>
#include <string>
#include <string_view>

#include "report/json_events.h"

namespace report {

struct JUnitSuite {
  std::string package;
  std::optional<TimePoint> start;         // no timestamp attribute when unknown
  std::optional<double> elapsed_seconds;  // no time attribute when unknown
  bool failed = false;
  // With `failed`: the error's one-line message, its type (the error kind's word, or
  // "status" when no harness error explains the status) and its text.
  std::string error_message;
  std::string error_type;
  std::string error_text;
  std::string output;  // the run's bytes
};

std::string JUnitXml(const JUnitSuite& suite);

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
