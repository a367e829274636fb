// The JUnit report against the schema of what CI systems' readers accept
// (tests/report/junit_report.xsd), read by xmllint: the reports that the writer makes are
// valid, whatever the run printed, and the schema rejects each of the faults that made
// such readers drop a report, so that a valid report in the end-to-end tests means
// something.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "report/junit.h"
#include "support/xml_check.h"

namespace report {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

// A file holding `content` for xmllint, removed with the object.
class XmlFile {
 public:
  explicit XmlFile(const std::string& content) {
    path_ = (std::filesystem::temp_directory_path() / "junit-schema-XXXXXX").string();
    int fd = mkstemp(path_.data());
    EXPECT_GE(fd, 0);
    close(fd);
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~XmlFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

JUnitSuite ProgramRun() {
  JUnitSuite suite;
  suite.package = "brindlemoor/tarnwick/tests";
  suite.start = sys_days(2026y / 12 / 15) + 9h + 41min + 7s;
  suite.hostname = "build-7";
  suite.elapsed_seconds = 0.001283;
  const std::string line = "testing: open missing/mem.prof: No such file or directory";
  suite.fault = JUnitFault{false, line, "file", line};
  suite.output = "testing: warning: no tests to run\n\x16PASS\n" + line + "\n";
  return suite;
}

TEST(JUnitSchema, ReportsAreValid) {
  JUnitSuite failed_verdict;
  failed_verdict.package = "p";
  failed_verdict.output = std::string("\x16") + "FAIL\n";
  failed_verdict.fault = JUnitFault{true, "exit status 1", "status", "exit status 1"};
  JUnitSuite hostile = ProgramRun();
  hostile.package = "a\0<b>&\"]]>\xff"s;
  hostile.hostname = "h\xc3\xa9\x01\xef\xbf\xbe";
  hostile.elapsed_seconds = std::nan("");
  hostile.fault->message = "\r\n\t\0\x16"s;
  hostile.output = "]]><!-- \0\x7f\x80\xed\xa0\x80\r\n<?x?>"s;
  JUnitSuite saved;
  saved.package = "p";
  saved.output = "\x16PASS\n";
  const std::vector<std::pair<std::string, JUnitSuite>> cases = {
      {"a run started by run-report that failed", ProgramRun()},
      {"a saved run that passed", saved},
      {"a failed verdict", failed_verdict},
      {"hostile bytes everywhere", hostile},
  };
  for (const auto& [name, suite] : cases) {
    SCOPED_TRACE(name);
    XmlFile file(JUnitXml(suite));
    EXPECT_EQ(testing_xml::JUnitSchemaProblems(file.path()), "");
    EXPECT_EQ(testing_xml::JUnitCountProblems(file.path(), !suite.fault), "");
  }
}

TEST(JUnitSchema, RejectsWhatCiReadersReject) {
  const std::string valid = JUnitXml(ProgramRun());
  struct Case {
    std::string fault;
    std::string from;  // a part of the valid report
    std::string to;    // what replaces it
  };
  const std::vector<Case> cases = {
      {"more than three decimals", "skipped=\"0\" time=\"0.001\"",
       "skipped=\"0\" time=\"0.001283\""},
      {"an empty time", " time=\"0.001\">\n      <error", " time=\"\">\n      <error"},
      {"a negative time", "time=\"0.001\">\n  <testsuite", "time=\"-0.001\">\n  <testsuite"},
      {"an error outside a test case", "    <testcase",
       "    <error message=\"m\"/>\n    <testcase"},
      {"a count that is no number", "errors=\"1\" skipped", "errors=\"one\" skipped"},
      {"an attribute the root does not have", "<testsuites ", "<testsuites skipped=\"0\" "},
      {"a suite without its error count", " errors=\"1\" skipped", " skipped"},
      {"a test case without a name", "<testcase name=\"run\" ", "<testcase "},
      {"a timestamp with a zone", "09:41:07\"", "09:41:07Z\""},
      {"an element a test case does not hold", "      <system-out>",
       "      <properties/>\n      <system-out>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    size_t at = valid.find(c.from);
    ASSERT_NE(at, std::string::npos);
    std::string invalid = valid;
    invalid.replace(at, c.from.size(), c.to);
    XmlFile file(invalid);
    EXPECT_NE(testing_xml::JUnitSchemaProblems(file.path()), "");
  }
}

}  // namespace
}  // namespace report
