#pragma once

// The JUnit reports as an independent XML reader sees them: xmllint (Debian's
// libxml2-utils), as found when the build was configured. Without it every check fails,
// saying so, rather than passing unread.

#include <string>
#include <vector>

namespace testing_xml {

// What xmllint prints for an XPath expression over `file`, without its closing line feed,
// or "xmllint failed: ..." when the file is no well-formed XML.
//   "count(//testcase)" -> "1"
std::string XPath(const std::string& file, const std::string& expression);

// The string values of several XPath expressions over `file`, from one run of xmllint; each
// "xmllint failed: ..." when the file is no well-formed XML.
//   {"count(//testcase)", "//testcase/@name"} -> {"1", "run"}
std::vector<std::string> XPaths(const std::string& file,
                                const std::vector<std::string>& expressions);

// What xmllint says against `file` as a JUnit report for CI systems
// (tests/report/junit_report.xsd); empty when the file is valid.
std::string JUnitSchemaProblems(const std::string& file);

// The problems of a JUnit report of run-report's beyond the schema's reach: its counts
// against its test cases (the root's and the suite's tests, failures and errors), one
// test case for the run, passing exactly when `passed`. Empty when there are none.
std::string JUnitCountProblems(const std::string& file, bool passed);

}  // namespace testing_xml
