#include "report/junit.h"

#include <cstdio>

#include "base/utf8.h"

namespace report {
namespace {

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

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6f", seconds);
  return text;
}

// The attributes that <testsuites> and <testsuite> share.
void AppendCounts(std::string& out, const JUnitSuite& suite) {
  AppendAttribute(out, "name", suite.package);
  out += " tests=\"0\" failures=\"0\" errors=\"";
  out += suite.error ? '1' : '0';
  out += '"';
  if (suite.elapsed_seconds) AppendAttribute(out, "time", Seconds(*suite.elapsed_seconds));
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
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += attribute ? "&quot;" : "\"";
          break;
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

std::string JUnitXml(const JUnitSuite& suite) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  AppendCounts(out, suite);
  out += ">\n  <testsuite";
  AppendCounts(out, suite);
  out += " skipped=\"0\"";
  if (suite.start) AppendAttribute(out, "timestamp", UtcTimeText(*suite.start, false));
  out += ">\n";
  if (suite.error) {
    out += "    <error";
    AppendAttribute(out, "message", suite.error->message);
    AppendAttribute(out, "type", suite.error->type);
    out += '>';
    AppendXmlText(out, suite.error->text, false);
    out += "</error>\n";
  }
  out += "    <system-out>";
  AppendXmlText(out, suite.output, false);
  out += "</system-out>\n  </testsuite>\n</testsuites>\n";
  return out;
}

std::optional<JUnitError> RunError(const RunEnd& end, const StatusReading& reading,
                                   std::string_view fatal_report) {
  if (end.status == 0) return std::nullopt;
  JUnitError error;
  // A signal explains the end whatever the output said last.
  if (!reading.explanation.empty() && end.signal == 0) {
    error.message = reading.explanation;
    if (error.message.back() == '\r') error.message.pop_back();
    error.type = ErrorKindName(reading.explanation_kind);
    error.text = fatal_report.empty() ? reading.explanation : std::string(fatal_report);
    return error;
  }
  error.type = "status";
  if (!end.status) {
    error.message = "the run was cut off before it showed its status";
  } else if (end.signal != 0) {
    error.message = "ended by signal " + std::to_string(end.signal);
  } else {
    error.message = "exit status " + std::to_string(*end.status);
  }
  error.text = error.message;
  return error;
}

}  // namespace report
