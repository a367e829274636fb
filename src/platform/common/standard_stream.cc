#include "platform/common/standard_stream.h"

#include <string>

#include "base/utf8.h"
#include "base/write_loop.h"
#include "platform/common/process_end.h"

namespace platform::internal {

void StandardStream::Write(std::string_view text) {
  if (ProcessEndClaimedElsewhere()) return;
  WriteToTarget(target_, text);
}

void WriteToTarget(StreamTarget& target, std::string_view text) {
  // A short write (a pipe near full) goes on from where it stopped rather than dropping
  // the rest.
  if (target.IsConsole()) {
    // A console would show bytes in its code page, which is seldom UTF-8.
    std::u16string wide = base::Utf8ToUtf16(text);
    base::WriteLoop(std::u16string_view(wide),
                    [&target](std::u16string_view rest) { return target.WriteText(rest); });
    return;
  }
  base::WriteLoop(text, [&target](std::string_view rest) { return target.WriteBytes(rest); });
}

}  // namespace platform::internal
