// Any bytes as a saved converter-mode run: the reader and the writers must never crash;
// every event must be one line of strict JSON, the events must give the run's bytes back,
// however the run is cut into pieces, and the JUnit report must hold nothing that XML
// forbids, one test case whose fault is there exactly when the status is not 0, counts
// that follow it, and times of digits with three decimals whatever the elapsed time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "base/run_text.h"
#include "base/utf8.h"
#include "report/json_events.h"
#include "report/junit.h"
#include "report/run_reader.h"
#include "support/json_reader.h"

namespace {

using namespace report;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string FromBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string bytes;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    int v = value(c);
    Require(v >= 0);
    group = group << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return bytes;
}

// The exact bytes of a text field: its base64 companion when there is one.
std::string Bytes(const testing_json::Value& event, std::string_view name,
                  std::string_view bytes_name) {
  const testing_json::Value* text = event.Find(name);
  Require(text != nullptr && text->kind == testing_json::Value::Kind::kString);
  if (const testing_json::Value* exact = event.Find(bytes_name)) {
    std::string bytes = FromBase64(exact->text);
    // The text is the bytes with each malformed one read as U+FFFD.
    std::string shown;
    base::AppendJsonString(shown, bytes);
    testing_json::Reader reader(shown);
    Require(reader.ReadDocument()->text == text->text);
    return bytes;
  }
  return text->text;
}

std::vector<Event> Read(std::string_view run, size_t piece) {
  RunReader reader;
  std::vector<Event> events;
  for (size_t at = 0; at < run.size(); at += piece) reader.Feed(run.substr(at, piece), events);
  reader.Finish(events);
  return events;
}

void CheckXml(std::string_view xml) {
  while (!xml.empty()) {
    base::Utf8Char decoded = base::DecodeUtf8Char(xml);
    Require(decoded.valid);
    char32_t c = decoded.value;
    Require(c >= 0x20 || c == '\t' || c == '\n' || c == '\r');
    Require(c != 0xFFFE && c != 0xFFFF);
    xml.remove_prefix(static_cast<size_t>(decoded.size));
  }
}

// An opening tag of the report: its element and its attributes, in order.
struct Tag {
  std::string_view element;
  std::vector<std::pair<std::string_view, std::string_view>> attributes;
};

// The report's opening tags. The run's bytes make none, since '<' and '>' in text, and
// quotes in attribute values, are references: a tag runs from a '<' to the next '>', and an
// attribute's value from its opening quote to the next one.
std::vector<Tag> OpeningTags(std::string_view xml) {
  std::vector<Tag> tags;
  for (size_t open = xml.find('<'); open != std::string_view::npos; open = xml.find('<', open)) {
    size_t close = xml.find('>', open);
    Require(close != std::string_view::npos);
    std::string_view tag = xml.substr(open + 1, close - open - 1);
    open = close;
    if (tag.empty() || tag[0] == '/' || tag[0] == '?') continue;
    Tag parsed;
    parsed.element = tag.substr(0, tag.find(' '));
    tag.remove_prefix(parsed.element.size());
    while (!tag.empty()) {
      Require(tag.substr(0, 1) == " ");
      size_t equals = tag.find("=\"");
      Require(equals != std::string_view::npos);
      size_t end = tag.find('"', equals + 2);
      Require(end != std::string_view::npos);
      parsed.attributes.emplace_back(tag.substr(1, equals - 1),
                                     tag.substr(equals + 2, end - equals - 2));
      tag.remove_prefix(end + 1);
    }
    tags.push_back(parsed);
  }
  return tags;
}

// Seconds with three decimals and nothing but digits around the point.
bool IsSeconds(std::string_view value) {
  size_t point = value.find('.');
  if (point == std::string_view::npos || point == 0 || value.size() - point != 4) return false;
  for (size_t i = 0; i < value.size(); ++i) {
    if (i != point && (value[i] < '0' || value[i] > '9')) return false;
  }
  return true;
}

// One test case, failing exactly when the run did, and the root's and the suite's counts
// following it.
void CheckReportShape(std::string_view xml, bool passed) {
  std::vector<Tag> tags = OpeningTags(xml);
  size_t cases = 0, errors = 0, failures = 0;
  for (const Tag& tag : tags) {
    cases += tag.element == "testcase";
    errors += tag.element == "error";
    failures += tag.element == "failure";
  }
  Require(cases == 1);
  Require(errors + failures == (passed ? 0u : 1u));
  size_t counted = 0;
  for (const Tag& tag : tags) {
    for (const auto& [name, value] : tag.attributes) {
      if (name == "time") Require(IsSeconds(value));
      if (tag.element != "testsuites" && tag.element != "testsuite") continue;
      if (name == "tests") Require(value == "1");
      if (name == "errors") Require(value == (errors == 1 ? "1" : "0"));
      if (name == "failures") Require(value == (failures == 1 ? "1" : "0"));
      counted += name == "tests" || name == "errors" || name == "failures";
    }
  }
  Require(counted == 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view run(reinterpret_cast<const char*>(data), size);
  std::vector<Event> events = Read(run, run.size() + 1);
  size_t piece = size > 0 ? data[0] % 16 + 1 : 1;
  Require(Read(run, piece) == events);

  RunReader reader;
  std::vector<Event> ignored;
  reader.Feed(run, ignored);
  reader.Finish(ignored);
  StatusReading status = reader.Status();
  Require(status.status.has_value() == (status.source != StatusSource::kUnknown));

  std::string json;
  AppendStartEvent(json, {std::string(base::run_text::kPackagePath), {}, std::nullopt});
  for (const Event& event : events) AppendEvent(json, event);
  RunEnd end{status.status, status.source, 0, std::nullopt};
  AppendEndEvent(json, end);

  std::string rebuilt;
  bool verdict_inside_fatal = false;
  bool in_fatal = false;
  std::string_view lines = json;
  while (!lines.empty()) {
    size_t end = lines.find('\n');
    Require(end != std::string_view::npos);
    testing_json::Reader line_reader(lines.substr(0, end));
    std::optional<testing_json::Value> event = line_reader.ReadDocument();
    Require(event.has_value() && event->kind == testing_json::Value::Kind::kObject);
    lines.remove_prefix(end + 1);

    const std::string& type = event->Find("event")->text;
    bool line_end = event->Find("partial") == nullptr;
    if (type == "output") {
      rebuilt += Bytes(*event, "text", "bytes");
    } else if (type == "error") {
      const std::string& kind = event->Find("kind")->text;
      if (kind == "timeout" || kind == "panic") {
        in_fatal = true;  // the fatal event holds this line
        continue;
      }
      rebuilt += Bytes(*event, "text", "bytes");
    } else if (type == "verdict") {
      verdict_inside_fatal |= in_fatal;
      rebuilt += base::run_text::kFrameMarker + Bytes(*event, "text", "bytes");
    } else if (type == "fatal") {
      (void)Bytes(*event, "message", "message_bytes");
      rebuilt += Bytes(*event, "text", "bytes");
      continue;
    } else {
      Require(type == "start" || type == "end");
      continue;
    }
    if (line_end) rebuilt += '\n';
  }
  // A verdict line inside a fatal report comes before the report, which is kept whole.
  if (!verdict_inside_fatal) Require(rebuilt == run);

  std::string fatal_report;
  for (const Event& event : events) {
    if (event.type == EventType::kFatal) fatal_report = event.text;
  }
  JUnitSuite suite;
  suite.package = base::run_text::kPackagePath;
  suite.fault = RunFault(end, status, fatal_report);
  suite.output = std::string(run);
  // Any elapsed time, NaN and the infinities among them: the input's first eight bytes.
  if (size >= sizeof(double)) {
    double seconds;
    std::memcpy(&seconds, data, sizeof(double));
    suite.elapsed_seconds = seconds;
  }
  std::string xml = JUnitXml(suite);
  CheckXml(xml);
  CheckReportShape(xml, status.status == 0);
  return 0;
}
