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

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform::internal
