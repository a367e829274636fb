#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::internal {

// Splits a Windows command line into words by the Microsoft C runtime's rules, so that the
// program sees the arguments that its caller quoted for that runtime:
// - the program name runs to the first space or tab outside quotes; quotes in it only
//   group, and a backslash is an ordinary character there;
// - the other words are separated by runs of spaces and tabs outside quotes;
// - 2n backslashes before a quote give n backslashes and the quote opens or closes a quoted
//   run; 2n+1 give n backslashes and a literal quote; backslashes before anything else stay;
// - inside a quoted run, a doubled quote gives one literal quote and the run goes on.
//   u"a.exe x \"b c\" d\\\"e"  -> {"a.exe", "x", "b c", "d\"e"}
//   u""                        -> {}
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

// The inverse: the command line that SplitCommandLine splits into `words`, for starting a
// program with them. A word stays as it is unless it is empty or holds a space, tab, line
// feed, vertical tab or quote; then it goes between quotes, with a backslash before each
// quote in it and the backslashes before a quote or the closing quote doubled. The words
// are joined by spaces. The program name comes back whole when it holds no quote and does
// not end with a backslash, as no program file's name does.
//   {u"a.exe", u"x y", u"", u"a\"b", u"c:\\d\\"} -> u"a.exe \"x y\" \"\" \"a\\\"b\" c:\\d\\"
//   {u"t", u"d\\ e\\"}                          -> u"t \"d\\ e\\\\\""
std::u16string JoinCommandLine(const std::vector<std::u16string>& words);

}  // namespace platform::internal
