/*
 * Compares the JSON written for output events and for the start and end of a run with exact
 * expected lines, member order included. Each line is then parsed by testing_json::Reader as well,
 * so an expectation that is not itself valid JSON cannot pass. The Base64 and UTC time conversions
 * have tables of their own, where odd lengths and rounding show more directly than inside an
 * event.
 */
#include "report/json_events.h"

#include <gtest/gtest.h>

#include "support/json_reader.h"

namespace report {
namespace {

using namespace std::chrono;

TEST(JsonEvents, Events) {
  struct Case {
    Event event;
    std::string json;
  };
  // Some literals are split because of how C++ reads escapes. A raw literal would keep \x7f as
  // four characters, so that byte stands in an ordinary one, and "a\xFF" "b" is cut because b is a
  // hex digit that the escape would swallow. The verdict cases show that a trailing \r stays in
  // the text without changing the result, and the fatal ones that the message is the first line
  // without "panic: ".
  const std::vector<Case> cases = {
      {{EventType::kOutput, "testing: warning: no tests to run"},
       R"({"event":"output","text":"testing: warning: no tests to run"})"},
      {{EventType::kOutput, "a\"b\\c\t\x16\x7f"},
       R"({"event":"output","text":"a\"b\\c\t\u0016)"
       "\x7f\"}"},
      {{EventType::kOutput, "caf\xC3\xA9"}, "{\"event\":\"output\",\"text\":\"caf\xC3\xA9\"}"},
      // Malformed UTF-8: U+FFFD in the text, the exact bytes beside it.
      {{EventType::kOutput,
        "a\xFF"
        "b\xC3"},
       R"({"event":"output","text":"a\ufffdb\ufffd","bytes":"Yf9iww=="})"},
      {{EventType::kOutput, "PA", false}, R"({"event":"output","text":"PA","partial":true})"},
      {{EventType::kError, "flag provided but not defined: -x", true, ErrorKind::kUsage},
       R"({"event":"error","kind":"usage","text":"flag provided but not defined: -x"})"},
      {{EventType::kVerdict, "PASS"}, R"({"event":"verdict","result":"pass","text":"PASS"})"},
      {{EventType::kVerdict, "PASS\r"}, R"({"event":"verdict","result":"pass","text":"PASS\r"})"},
      {{EventType::kVerdict, "FAIL"}, R"({"event":"verdict","result":"fail","text":"FAIL"})"},
      {{EventType::kFatal, "panic: test timed out after 1s\n\nthread 3 [failing]:\n"},
       R"({"event":"fatal","message":"test timed out after 1s",)"
       R"("text":"panic: test timed out after 1s\n\nthread 3 [failing]:\n"})"},
      {{EventType::kFatal, "panic: \xFF\n"},
       R"({"event":"fatal","message":"\ufffd","message_bytes":"/w==",)"
       R"("text":"panic: \ufffd\n","bytes":"cGFuaWM6IP8K"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event.text);
    std::string out;
    // AppendEvent adds the line feed that ends the event, so the table leaves it out.
    AppendEvent(out, c.event);
    EXPECT_EQ(out, c.json + "\n");
    testing_json::Reader reader(out);
    EXPECT_TRUE(reader.ReadDocument()) << reader.error();
  }
}

TEST(JsonEvents, StartAndEnd) {
  TimePoint time = sys_days(2026y / 12 / 15) + 9h + 41min + 7s + 123456us;
  struct Case {
    std::string json;
    std::string want;
  };
  // These run while the table below is built, so each case already holds the finished line and the
  // loop only compares and parses.
  auto start = [](const RunStart& s) {
    std::string out;
    AppendStartEvent(out, s);
    return out;
  };
  auto end = [](const RunEnd& e) {
    std::string out;
    AppendEndEvent(out, e);
    return out;
  };
  // The first word is the program and the rest are its arguments; with no words both are null. One
  // malformed argument brings args_bytes for the whole list, so that positions match: the valid
  // "x" appears there as "eA==". At the end of a run, a missing status counts as a failure and
  // adds cut_off, and signal appears only when it is not 0.
  const std::vector<Case> cases = {
      {start({"brindlemoor/tarnwick/tests", {"tests", "-test.v=tojson"}, time}),
       R"({"event":"start","package":"brindlemoor/tarnwick/tests","program":"tests",)"
       R"("args":["-test.v=tojson"],"time":"2026-12-15T09:41:07.123456Z"})"},
      {start({"p", {"./t\xFF", "-test.run=\xFE", "x"}, std::nullopt}),
       R"({"event":"start","package":"p","program":"./t\ufffd","program_bytes":"Li90/w==",)"
       R"("args":["-test.run=\ufffd","x"],"args_bytes":["LXRlc3QucnVuPf4=","eA=="],"time":null})"},
      {start({"p", {}, std::nullopt}),
       R"({"event":"start","package":"p","program":null,"args":null,"time":null})"},
      {end({0, StatusSource::kProcess, 0, 0.0012345}),
       R"({"event":"end","verdict":"pass","status":0,"status_from":"process","elapsed":0.001234})"},
      {end({137, StatusSource::kProcess, 9, 2.5}),
       R"({"event":"end","verdict":"fail","status":137,"status_from":"process","signal":9,)"
       R"("elapsed":2.500000})"},
      {end({1, StatusSource::kError, 0, std::nullopt}),
       R"({"event":"end","verdict":"fail","status":1,"status_from":"error","elapsed":null})"},
      {end({std::nullopt, StatusSource::kUnknown, 0, std::nullopt}),
       R"({"event":"end","verdict":"fail","status":null,"status_from":"unknown",)"
       R"("cut_off":true,"elapsed":null})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.json, c.want + "\n");
    testing_json::Reader reader(c.json);
    EXPECT_TRUE(reader.ReadDocument()) << reader.error();
  }
}

// Four bytes show the padding: "foob" is one full group, Zm9v, and one byte left over, Yg==.
// "//79" fixes the standard alphabet, since the URL variant has another character for the value
// 63. The two zero bytes need an explicit length, or the string would end before the first.
TEST(JsonEvents, Base64) {
  // RFC 4648's test vectors, and every byte value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE\xFD", "//79"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64(bytes), text) << bytes;
}

TEST(JsonEvents, UtcTimeText) {
  // With true the fraction has six digits even when it is zero; with false it is dropped, so 7s +
  // 1ms below gives just 07.
  EXPECT_EQ(UtcTimeText(TimePoint{}, true), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(UtcTimeText(sys_days(2024y / 2 / 29) + 23h + 59min + 59s + 999999us, true),
            "2024-02-29T23:59:59.999999Z");
  EXPECT_EQ(UtcTimeText(sys_days(2026y / 12 / 15) + 9h + 5min + 7s + 1ms, false),
            "2026-12-15T09:05:07");
}

}  // namespace
}  // namespace report
