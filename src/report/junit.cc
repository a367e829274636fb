/*
 * Builds the whole report as one string and decides what a run that did not pass shows as its
 * cause. RunFault weighs the process's end against what the output said and yields the fault, or
 * none. JUnitXml then writes the nested elements in order, with the counts derived from that
 * fault. Values that come from the run or its settings pass through AppendXmlText, directly or by
 * way of AppendAttribute, so that they cannot break the markup.
 */
#include "report/junit.h"

#include <cmath>
#include <cstdio>

#include "base/utf8.h"

namespace report {
namespace {

// Writes two digits whatever the value, high half first: 0x07 gives \x07.
void AppendEscapedByte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

void AppendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendXmlText(out, value, true);
  out += '"';
}

// The counts that <testsuites> and <testsuite> share: of the one test case, the run's.
void AppendCounts(std::string& out, const JUnitSuite& suite) {
  AppendAttribute(out, "name", suite.package);
  // The two flags exclude each other, so failures and errors never both read 1; without a fault
  // both read 0.
  bool failed_verdict = suite.fault && suite.fault->failed_verdict;
  bool error = suite.fault && !suite.fault->failed_verdict;
  out += " tests=\"1\" failures=\"";
  out += failed_verdict ? '1' : '0';
  out += "\" errors=\"";
  out += error ? '1' : '0';
  out += '"';
}

void AppendTime(std::string& out, const JUnitSuite& suite) {
  if (suite.elapsed_seconds) AppendAttribute(out, "time", JUnitSeconds(*suite.elapsed_seconds));
}

}  // namespace

void AppendXmlText(std::string& out, std::string_view bytes, bool attribute) {
  while (!bytes.empty()) {
    base::Utf8Char decoded = base::DecodeUtf8Char(bytes);
    unsigned char c = static_cast<unsigned char>(bytes[0]);
    if (!decoded.valid) {
      AppendEscapedByte(out, c);
    } else if (decoded.value == 0xFFFE || decoded.value == 0xFFFF) {
      out += decoded.value == 0xFFFE ? "\\ufffe" : "\\uffff";
    } else if (decoded.size > 1) {
      out.append(bytes.data(), static_cast<size_t>(decoded.size));
    } else {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        // Plain text may not contain "]]>" in XML, so this one is replaced as well.
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += attribute ? "&quot;" : "\"";
          break;
        // An XML reader turns a raw carriage return into a line feed; the reference keeps it.
        case '\r':
          out += "&#13;";
          break;
        case '\n':
          out += attribute ? "&#10;" : "\n";
          break;
        case '\t':
          out += attribute ? "&#9;" : "\t";
          break;
        default:
          // Only single-byte characters get here, and tab, line feed and carriage return are
          // already handled, so this catches the other control characters below the space.
          if (c < 0x20) {
            AppendEscapedByte(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    bytes.remove_prefix(static_cast<size_t>(decoded.size));
  }
}

std::string JUnitSeconds(double seconds) {
  // Beyond any run's length; keeps the milliseconds within a long long.
  constexpr double kLongest = 1e12;
  // Written as a negated comparison because NaN compares false with everything and so becomes 0
  // too.
  if (!(seconds > 0)) seconds = 0;
  if (seconds > kLongest) seconds = kLongest;
  // Rounds before splitting, so that a carry reaches the seconds: 1.9996 becomes 2000 ms, then
  // "2.000". Rounding the fraction alone would give 1000 for three digits.
  long long millis = std::llround(seconds * 1000);
  char text[32];
  std::snprintf(text, sizeof(text), "%lld.%03lld", millis / 1000, millis % 1000);
  return text;
}

std::string JUnitXml(const JUnitSuite& suite) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  AppendCounts(out, suite);
  AppendTime(out, suite);
  out += ">\n  <testsuite";
  AppendCounts(out, suite);
  out += " skipped=\"0\"";
  AppendTime(out, suite);
  if (suite.start) AppendAttribute(out, "timestamp", UtcTimeText(*suite.start, false));
  if (!suite.hostname.empty()) AppendAttribute(out, "hostname", suite.hostname);
  out += ">\n    <testcase";
  AppendAttribute(out, "name", kRunCaseName);
  AppendAttribute(out, "classname", suite.package);
  AppendTime(out, suite);
  out += ">\n";
  if (suite.fault) {
    // The closing tag must repeat this name, so both tags use the one variable.
    const char* element = suite.fault->failed_verdict ? "failure" : "error";
    out += "      <";
    out += element;
    AppendAttribute(out, "message", suite.fault->message);
    AppendAttribute(out, "type", suite.fault->type);
    out += '>';
    AppendXmlText(out, suite.fault->text, false);
    out += "</";
    out += element;
    out += ">\n";
  }
  out += "      <system-out>";
  AppendXmlText(out, suite.output, false);
  out += "</system-out>\n    </testcase>\n  </testsuite>\n</testsuites>\n";
  return out;
}

std::optional<JUnitFault> RunFault(const RunEnd& end, const StatusReading& reading,
                                   std::string_view fatal_report) {
  // An unknown status is an empty optional, which does not equal 0, so a run that was cut off goes
  // on to get a fault.
  if (end.status == 0) return std::nullopt;
  JUnitFault fault;
  // A signal explains the end whatever the output said last.
  if (!reading.explanation.empty() && end.signal == 0) {
    fault.message = reading.explanation;
    // The explanation is not empty here, which back() requires.
    if (fault.message.back() == '\r') fault.message.pop_back();
    fault.type = ErrorKindName(reading.explanation_kind);
    fault.text = fatal_report.empty() ? reading.explanation : std::string(fatal_report);
    return fault;
  }
  fault.type = "status";
  // Looks at the output's reading, not the process's status: if the verdict read 0 but the process
  // exited with 3, the fault is an error, not a failure.
  fault.failed_verdict =
      end.signal == 0 && reading.source == StatusSource::kVerdict && reading.status != 0;
  // Must come first, since the last branch dereferences the status.
  if (!end.status) {
    fault.message = "the run was cut off before it showed its status";
  } else if (end.signal != 0) {
    fault.message = "ended by signal " + std::to_string(end.signal);
  } else {
    fault.message = "exit status " + std::to_string(*end.status);
  }
  fault.text = fault.message;
  return fault;
}

}  // namespace report
