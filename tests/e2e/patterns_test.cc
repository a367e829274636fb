// Name patterns end to end: which patterns are checked at which point of the run, the
// messages of invalid ones and the listing mode.
#include <gtest/gtest.h>

#include "e2e/runner.h"

namespace e2e {
namespace {

constexpr char kWarning[] = "testing: warning: no tests to run\n";
constexpr char kPass[] = "PASS\n";

std::string Invalid(const std::string& text) {
  return "testing: invalid regexp for " + text + "\n";
}

TEST(Patterns, ValidPatternsRunAsWithout) {
  CheckCases({
      {{"-test.run="}, kPass, kWarning, 0},
      {{"-test.run=   "}, kPass, kWarning, 0},
      {{"-test.run=a\\/b"}, kPass, kWarning, 0},
      {{"-test.run=Test(?i)foo/sub|^Bar$", "-test.skip=x/y"}, kPass, kWarning, 0},
      {{"-test.run=(?P<name>a)|(?<other>b)"}, kPass, kWarning, 0},
      {{"-test.list="}, kPass, kWarning, 0},
      // A byte that is not UTF-8 is rewritten to U+FFFD, which is printable.
      {{"-test.run=a\xff"}, kPass, kWarning, 0},
      {{"-test.bench=.", "-test.skip=y"}, kPass, "", 0},
  });
}

TEST(Patterns, InvalidSelectionPatterns) {
  CheckCases({
      {{"-test.run=["},
       "",
       Invalid("element 0 of -test.run (\"[\"): error parsing regexp: missing closing ]: `[`"),
       1},
      {{"-test.run=A/[B"},
       "",
       Invalid("element 1 of -test.run (\"[B\"): error parsing regexp: missing closing ]: `[B`"),
       1},
      {{"-test.run=A|B/("},
       "",
       Invalid("alternation 1 of element 1 of -test.run (\"(\"): error parsing regexp: missing "
               "closing ): `(`"),
       1},
      {{"-test.run=(a|b"},
       "",
       Invalid("element 0 of -test.run (\"(a|b\"): error parsing regexp: missing closing ): "
               "`(a|b`"),
       1},
      {{"-test.run=[/x"},
       "",
       Invalid("element 0 of -test.run (\"[/x\"): error parsing regexp: missing closing ]: `[/x`"),
       1},
      // The splitter closes the bracket early, although the whole text is a valid expression.
      {{"-test.run=[]/x]"},
       "",
       Invalid("element 0 of -test.run (\"[]\"): error parsing regexp: missing closing ]: `[]`"),
       1},
      {{"-test.run=a)/b"},
       "",
       Invalid("element 0 of -test.run (\"a)/b\"): error parsing regexp: unexpected ): `a)/b`"),
       1},
      {{"-test.run=a b("},
       "",
       Invalid("element 0 of -test.run (\"a_b(\"): error parsing regexp: missing closing ): "
               "`a_b(`"),
       1},
      {{"-test.run=a\\"},
       "",
       Invalid("element 0 of -test.run (\"a\\\\\"): error parsing regexp: trailing backslash at "
               "end of expression: ``"),
       1},
      {{"-test.run=\xc2\xad"},
       "",
       Invalid("element 0 of -test.run (\"\\\\u00ad\"): error parsing regexp: invalid escape "
               "sequence: `\\u`"),
       1},
      {{"-test.run=*"},
       "",
       Invalid("element 0 of -test.run (\"*\"): error parsing regexp: missing argument to "
               "repetition operator: `*`"),
       1},
      {{"-test.run=a**"},
       "",
       Invalid("element 0 of -test.run (\"a**\"): error parsing regexp: invalid nested "
               "repetition operator: `**`"),
       1},
      {{"-test.run=x{1001}"},
       "",
       Invalid("element 0 of -test.run (\"x{1001}\"): error parsing regexp: invalid repeat count: "
               "`{1001}`"),
       1},
  });
}

TEST(Patterns, WhereEachPatternIsChecked) {
  const std::string run_error =
      Invalid("element 0 of -test.run (\"[\"): error parsing regexp: missing closing ]: `[`");
  const std::string skip_error =
      Invalid("element 0 of -test.skip (\"(\"): error parsing regexp: missing closing ): `(`");
  const std::string bench_error = Invalid(
      "element 0 of -test.bench (\"*\"): error parsing regexp: missing argument to "
      "repetition operator: `*`");
  CheckCases({
      {{"-test.run=x", "-test.skip=("}, "", skip_error, 1},
      // With both invalid only the selection pattern is reported.
      {{"-test.run=[", "-test.skip=("}, "", run_error, 1},
      // Without test cycles the examples step still checks.
      {{"-test.run=[", "-test.count=0"}, "", run_error, 1},
      {{"-test.run=[", "-test.cpu=1,2,4"}, "", run_error, 1},
      // A non-empty -test.bench suppresses the warning that would come before its check.
      {{"-test.bench=*"}, "", bench_error, 1},
      {{"-test.bench=.", "-test.skip=("}, "", skip_error, 1},
      {{"-test.shuffle=3", "-test.run=["}, "-test.shuffle 3\n", run_error, 1},
      {{"-test.fuzzworker", "-test.run=[", "-test.skip=(", "-test.bench=*"}, "", "", 0},
      {{"-test.fuzz=[", "-test.fuzzcachedir=d", "-test.skip=x"}, kPass, "", 0},
      // Converter mode moves the message to standard output.
      {{"-test.v=tojson", "-test.run=["}, run_error, "", 1},
  });
}

TEST(Patterns, Listing) {
  CheckCases({
      {{"-test.list=."}, "", "", 0},
      // Not split and not rewritten: a space is a valid expression.
      {{"-test.list= "}, "", "", 0},
      {{"-test.list=a/["},
       "",
       "testing: invalid regexp in -test.list (\"a/[\"): error parsing regexp: missing closing ]: "
       "`[`\n",
       1},
      {{"-test.list=a b("},
       "",
       "testing: invalid regexp in -test.list (\"a b(\"): error parsing regexp: missing closing ): "
       "`a b(`\n",
       1},
      // The listing pattern is compiled as given, bad bytes and all.
      {{"-test.list=a\xff"
        "b"},
       "",
       "testing: invalid regexp in -test.list (\"a\\xffb\"): error parsing regexp: invalid UTF-8: "
       "`\xff"
       "b`\n",
       1},
      {{"-test.v=tojson", "-test.list=("},
       "testing: invalid regexp in -test.list (\"(\"): error parsing regexp: missing closing ): "
       "`(`\n",
       "",
       1},
      // Listing ends the run before any other pattern, the shuffle or the CPU list is read.
      {{"-test.list=.", "-test.run=[", "-test.skip=(", "-test.bench=*"}, "", "", 0},
      {{"-test.list=.", "-test.cpu=0", "-test.shuffle=x"}, "", "", 0},
  });
}

}  // namespace
}  // namespace e2e
