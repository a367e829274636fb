#include "report/junit.h"

#include <gtest/gtest.h>

namespace report {
namespace {

using namespace std::chrono;

TEST(JUnit, XmlText) {
  struct Case {
    std::string bytes;
    std::string text;
    std::string attribute;
  };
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
  suite.start = sys_days(2026y / 12 / 15) + 9h + 41min + 7s + 5ms;
  suite.elapsed_seconds = 0.0123;
  suite.failed = true;
  suite.error_message = "testing: invalid regexp for x: \"a[\"";
  suite.error_type = "pattern";
  suite.error_text = suite.error_message;
  suite.output = "testing: invalid regexp for x: \"a[\"\n";
  EXPECT_EQ(JUnitXml(suite),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites name=\"brindlemoor/tarnwick/tests\" tests=\"0\" failures=\"0\" "
            "errors=\"1\" time=\"0.012300\">\n"
            "  <testsuite name=\"brindlemoor/tarnwick/tests\" tests=\"0\" failures=\"0\" "
            "errors=\"1\" time=\"0.012300\" skipped=\"0\" timestamp=\"2026-12-15T09:41:07\">\n"
            "    <error message=\"testing: invalid regexp for x: &quot;a[&quot;\" "
            "type=\"pattern\">testing: invalid regexp for x: \"a[\"</error>\n"
            "    <system-out>testing: invalid regexp for x: \"a[\"\n</system-out>\n"
            "  </testsuite>\n"
            "</testsuites>\n");

  // A saved run knows neither its start nor its time, and a pass has no error.
  JUnitSuite saved;
  saved.package = "p";
  saved.output = "\x16PASS\n";
  EXPECT_EQ(JUnitXml(saved),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites name=\"p\" tests=\"0\" failures=\"0\" errors=\"0\">\n"
            "  <testsuite name=\"p\" tests=\"0\" failures=\"0\" errors=\"0\" skipped=\"0\">\n"
            "    <system-out>\\x16PASS\n</system-out>\n"
            "  </testsuite>\n"
            "</testsuites>\n");
}

}  // namespace
}  // namespace report
