/*
 * Tests the JUnit report from its parts to the whole: the escaping of text, the format of seconds,
 * the complete document, and the choice of the fault that a run is reported with. RunFault turns
 * the way a run ended into an optional JUnitFault, the same type that a JUnitSuite hands to
 * JUnitXml, where it becomes an error or a failure element. Documents are compared as exact text,
 * indentation and attribute order included.
 */
#include "report/junit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "report/error_kind_printer.h"

namespace report {
namespace {

using namespace std::chrono;

TEST(JUnit, XmlText) {
  // The same bytes are expected twice: as element content, and as an attribute value between
  // double quotes.
  struct Case {
    std::string bytes;
    std::string text;
    std::string attribute;
  };
  // An XML parser turns \r\n in content into \n, and tabs and line feeds in an attribute into
  // spaces. So \r is a character reference in both forms, while tab, line feed and the double
  // quote are escaped only in the attribute. Control bytes that XML 1.0 cannot carry even as
  // references become visible text such as \x16; \x7f is allowed and stays as it is.
  const std::vector<Case> cases = {
      {"plain", "plain", "plain"},
      {"a<b>&\"c\"'", "a&lt;b&gt;&amp;\"c\"'", "a&lt;b&gt;&amp;&quot;c&quot;'"},
      {"]]>", "]]&gt;", "]]&gt;"},
      {"a\tb\nc\r\n", "a\tb\nc&#13;\n", "a&#9;b&#10;c&#13;&#10;"},
      {"\x16PASS", "\\x16PASS", "\\x16PASS"},
      {std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\x7f", "\\x00\\x01\\x1f\x7f"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // Not well-formed UTF-8: a stray byte, a surrogate, an overlong form, a cut sequence.
      {"\xFF\xED\xA0\x80\xC0\xAF\xE2\x82", "\\xff\\xed\\xa0\\x80\\xc0\\xaf\\xe2\\x82",
       "\\xff\\xed\\xa0\\x80\\xc0\\xaf\\xe2\\x82"},
      // Characters that XML forbids although UTF-8 carries them.
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\\ufffe\\uffff\xEF\xBF\xBD",
       "\\ufffe\\uffff\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // PrintToString keeps control bytes and broken UTF-8 readable in the failure message.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::string text, attribute;
    AppendXmlText(text, c.bytes, false);
    AppendXmlText(attribute, c.bytes, true);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(attribute, c.attribute);
  }
}

TEST(JUnit, Report) {
  JUnitSuite suite;
  suite.package = "brindlemoor/tarnwick/tests";
  // The timestamp has whole seconds, so the 5ms must not show in the report.
  suite.start = sys_days(2026y / 12 / 15) + 9h + 41min + 7s + 5ms;
  suite.hostname = "build-7";
  // Rounded to three decimals, this is the 0.012 in all three time attributes.
  suite.elapsed_seconds = 0.0123456;
  const std::string line = "testing: invalid regexp for x: \"a[\"";
  // False as the first field makes this an error and not a failure: errors is 1 and failures 0 on
  // both outer elements. The line serves as message and as text, so the report below shows its
  // quotes as &quot; in the attribute and unchanged in the content.
  suite.fault = JUnitFault{false, line, "pattern", line};
  suite.output = "testing: invalid regexp for x: \"a[\"\n";
  EXPECT_EQ(JUnitXml(suite),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites name=\"brindlemoor/tarnwick/tests\" tests=\"1\" failures=\"0\" "
            "errors=\"1\" time=\"0.012\">\n"
            "  <testsuite name=\"brindlemoor/tarnwick/tests\" tests=\"1\" failures=\"0\" "
            "errors=\"1\" skipped=\"0\" time=\"0.012\" timestamp=\"2026-12-15T09:41:07\" "
            "hostname=\"build-7\">\n"
            "    <testcase name=\"run\" classname=\"brindlemoor/tarnwick/tests\" "
            "time=\"0.012\">\n"
            "      <error message=\"testing: invalid regexp for x: &quot;a[&quot;\" "
            "type=\"pattern\">testing: invalid regexp for x: \"a[\"</error>\n"
            "      <system-out>testing: invalid regexp for x: \"a[\"\n</system-out>\n"
            "    </testcase>\n"
            "  </testsuite>\n"
            "</testsuites>\n");

  // A saved run knows neither its start, nor its host, nor its time; a pass has no fault.
  JUnitSuite saved;
  saved.package = "p";
  // One literal is enough here because P is no hex digit. Before FAIL the \x16 has to stand apart,
  // or the escape would take in the F and the A.
  saved.output = "\x16PASS\n";
  EXPECT_EQ(JUnitXml(saved),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites name=\"p\" tests=\"1\" failures=\"0\" errors=\"0\">\n"
            "  <testsuite name=\"p\" tests=\"1\" failures=\"0\" errors=\"0\" skipped=\"0\">\n"
            "    <testcase name=\"run\" classname=\"p\">\n"
            "      <system-out>\\x16PASS\n</system-out>\n"
            "    </testcase>\n"
            "  </testsuite>\n"
            "</testsuites>\n");

  // A failed verdict is the case's failure, counted as one.
  saved.output = std::string("\x16") + "FAIL\n";
  // True selects the failure element and moves the count from errors to failures.
  saved.fault = JUnitFault{true, "exit status 1", "status", "exit status 1"};
  EXPECT_EQ(JUnitXml(saved),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites name=\"p\" tests=\"1\" failures=\"1\" errors=\"0\">\n"
            "  <testsuite name=\"p\" tests=\"1\" failures=\"1\" errors=\"0\" skipped=\"0\">\n"
            "    <testcase name=\"run\" classname=\"p\">\n"
            "      <failure message=\"exit status 1\" type=\"status\">exit status 1</failure>\n"
            "      <system-out>\\x16FAIL\n</system-out>\n"
            "    </testcase>\n"
            "  </testsuite>\n"
            "</testsuites>\n");
}

TEST(JUnit, Seconds) {
  // Values are rounded to the nearest millisecond: 0.0004999 is 0.4999 ms and gives 0.000,
  // 0.0005001 gives 0.001, and 1.9996 carries over into 2.000. Negative values and NaN become
  // zero, and positive infinity becomes a large finite number, so the result stays a plain
  // decimal.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0.000"},
      {0.0012834, "0.001"},
      {0.0004999, "0.000"},
      {0.0005001, "0.001"},
      {1.9996, "2.000"},
      {0.1, "0.100"},
      {12, "12.000"},
      {86400.25, "86400.250"},
      // Never below zero, never anything but digits.
      {-0.0, "0.000"},
      {-0.5, "0.000"},
      {std::nan(""), "0.000"},
      {-std::numeric_limits<double>::infinity(), "0.000"},
      {std::numeric_limits<double>::infinity(), "1000000000000.000"},
  };
  for (const auto& [seconds, text] : cases) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(JUnitSeconds(seconds), text);
  }
}

// What the <error> or <failure> says, by what ended the run: the harness error that the
// output ends with, unless the status or a signal tells more.
RunEnd End(std::optional<int> status, StatusSource source, int signal = 0) {
  // The elapsed time stays unset, as no expected fault mentions it.
  return {status, source, signal, std::nullopt};
}

// The defaults describe output in which no harness error was found: no explanation, and kOther as
// the kind.
StatusReading Reading(std::optional<int> status, StatusSource source, std::string explanation = "",
                      ErrorKind kind = ErrorKind::kOther) {
  return {status, source, std::move(explanation), kind};
}

// Each case pairs the end settled for the run with what its output alone showed, and the two may
// disagree. Status 0 gives no fault even if the output held an error, and a signal outranks both
// an error and a failed verdict. Otherwise the explanation read from the output is used, and
// without one the message is made from the status.
TEST(JUnit, RunFault) {
  const std::string pattern = "testing: invalid regexp for element 0 of -test.run";
  const std::string timeout = "panic: test timed out after 1s";
  // The report begins with the timeout line, so a fatal fault has that line as its message and the
  // whole report as its text.
  const std::string fatal = timeout + "\n\nthread 1 [failing]:\n\tf [0x1]\n";
  struct Case {
    std::string name;
    RunEnd end;
    StatusReading reading;
    std::string fatal_report;
    std::optional<JUnitFault> want;
  };
  using S = StatusSource;
  // The statuses 137 and 143 are 128 plus the signals 9 and 15, yet the message names the signal.
  // A failed verdict is marked as such only while the reading comes from the verdict and agrees
  // with the end: status 3 after a passed verdict is a plain error. The \r of a Windows line end
  // is cut from the message but kept in the text.
  const std::vector<Case> cases = {
      {"pass", End(0, S::kVerdict), Reading(0, S::kVerdict), "", std::nullopt},
      {"pass whatever the output said", End(0, S::kProcess),
       Reading(2, S::kError, pattern, ErrorKind::kPattern), "", std::nullopt},
      {"harness error", End(1, S::kError), Reading(1, S::kError, pattern, ErrorKind::kPattern), "",
       JUnitFault{false, pattern, "pattern", pattern}},
      // The status is the process's, the explanation still the output's.
      {"harness error, program run", End(1, S::kProcess),
       Reading(1, S::kError, pattern, ErrorKind::kPattern), "",
       JUnitFault{false, pattern, "pattern", pattern}},
      {"Windows line end", End(1, S::kProcess),
       Reading(1, S::kError, pattern + "\r", ErrorKind::kPattern), "",
       JUnitFault{false, pattern, "pattern", pattern + "\r"}},
      {"fatal report", End(2, S::kProcess), Reading(2, S::kError, timeout, ErrorKind::kTimeout),
       fatal, JUnitFault{false, timeout, "timeout", fatal}},
      {"signal over the output", End(137, S::kProcess, 9),
       Reading(2, S::kError, timeout, ErrorKind::kTimeout), fatal,
       JUnitFault{false, "ended by signal 9", "status", "ended by signal 9"}},
      {"status without an error", End(3, S::kProcess), Reading(std::nullopt, S::kUnknown), "",
       JUnitFault{false, "exit status 3", "status", "exit status 3"}},
      {"failed verdict", End(1, S::kVerdict), Reading(1, S::kVerdict), "",
       JUnitFault{true, "exit status 1", "status", "exit status 1"}},
      {"failed verdict, program run", End(1, S::kProcess), Reading(1, S::kVerdict), "",
       JUnitFault{true, "exit status 1", "status", "exit status 1"}},
      {"signal after a failed verdict", End(143, S::kProcess, 15), Reading(1, S::kVerdict), "",
       JUnitFault{false, "ended by signal 15", "status", "ended by signal 15"}},
      {"passed verdict, other status", End(3, S::kProcess), Reading(0, S::kVerdict), "",
       JUnitFault{false, "exit status 3", "status", "exit status 3"}},
      {"cut off", End(std::nullopt, S::kUnknown), Reading(std::nullopt, S::kUnknown), "",
       JUnitFault{false, "the run was cut off before it showed its status", "status",
                  "the run was cut off before it showed its status"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<JUnitFault> got = RunFault(c.end, c.reading, c.fatal_report);
    // This has to stop the test on a mismatch: the block below checks only got before it
    // dereferences c.want too.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->failed_verdict, c.want->failed_verdict);
      EXPECT_EQ(got->message, c.want->message);
      EXPECT_EQ(got->type, c.want->type);
      EXPECT_EQ(got->text, c.want->text);
    }
  }
}

}  // namespace
}  // namespace report
