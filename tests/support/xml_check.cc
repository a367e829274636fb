/*
 * Checks XML reports by running xmllint through the shell and reading what it prints. Xmllint runs
 * one command and reports its success and its combined output; the XPath and schema functions
 * build its arguments and quote each file name, expression and path. XPaths folds several
 * expressions into one query to save processes, and JUnitCountProblems asks one question at a time
 * through XPath.
 */
#include "support/xml_check.h"

#include <sys/wait.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace testing_xml {
namespace {

// Nothing is special to the shell inside single quotes except the quote itself, which is closed,
// escaped and reopened: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Result {
  bool ok = false;
  std::string output;  // standard output and standard error
};

// The arguments reach the shell as they are, so callers must quote them first.
Result Xmllint(const std::string& arguments) {
  if (std::string(TARN_XMLLINT).empty()) {
    return {false, "xmllint was not found when the build was configured (libxml2-utils)"};
  }
  // popen captures only standard output; the redirection brings in the error messages that callers
  // pass on.
  std::string command = ShellQuote(TARN_XMLLINT) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {false, "cannot run xmllint"};
  Result result;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) {
    result.output.append(chunk, n);
  }
  int status = pclose(pipe);
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace

std::string XPath(const std::string& file, const std::string& expression) {
  Result r = Xmllint("--xpath " + ShellQuote(expression) + " " + ShellQuote(file));
  if (!r.ok) return "xmllint failed: " + r.output;
  if (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
  return r.output;
}

std::vector<std::string> XPaths(const std::string& file,
                                const std::vector<std::string>& expressions) {
  // One string of all the values, between separators that no report's text holds.
  const std::string separator = "\n~~xpath~~\n";
  // The empty first argument lets each expression be added in the same way, with a leading comma.
  std::string joined = "concat(''";
  for (size_t i = 0; i < expressions.size(); ++i) {
    joined += ", '" + separator + "', string(" + expressions[i] + ")";
  }
  joined += ")";
  std::string all = XPath(file, joined);
  // A count and a string cannot form a list of strings, so the braces pick the constructor that
  // repeats the failure once per expression.
  if (all.rfind("xmllint failed: ", 0) == 0) return {expressions.size(), all};
  std::vector<std::string> values;
  size_t at = 0;
  // Here at stands on the separator before a value. For "1" and "run", the first value ends at the
  // second separator; the last finds none and runs to the end.
  for (size_t i = 0; i < expressions.size(); ++i) {
    at += separator.size();
    size_t next = all.find(separator, at);
    values.push_back(all.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return values;
}

std::string JUnitSchemaProblems(const std::string& file) {
  Result r = Xmllint("--noout --schema " + ShellQuote(TARN_JUNIT_SCHEMA) + " " + ShellQuote(file));
  // xmllint also prints a line for a valid file, so the exit status decides, not the output.
  return r.ok ? "" : r.output;
}

std::string JUnitCountProblems(const std::string& file, bool passed) {
  std::string problems;
  auto expect = [&](const std::string& expression, const std::string& want) {
    std::string got = XPath(file, expression);
    if (got != want) problems += expression + " is " + got + ", not " + want + "\n";
  };
  expect("count(/testsuites/testsuite/testcase)", "1");
  expect("count(//testcase[@name and @classname])", "1");
  expect("count(//testcase[not(error or failure)])", passed ? "1" : "0");
  // The counts of the root and of the suite, each against the test cases below it.
  for (std::string element : {"/testsuites", "/testsuites/testsuite"}) {
    // A missing attribute becomes NaN, which equals no count, so it is reported as well.
    expect("number(" + element + "/@tests) = count(" + element + "//testcase)", "true");
    expect("number(" + element + "/@failures) = count(" + element + "//testcase[failure])", "true");
    expect("number(" + element + "/@errors) = count(" + element + "//testcase[error])", "true");
  }
  return problems;
}

}  // namespace testing_xml
