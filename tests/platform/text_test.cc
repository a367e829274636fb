#include "platform/text.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace platform {
namespace {

// The end-to-end tests compare run-report's messages with strerror's texts for the code.
TEST(SystemMessageTest, IsTheCLibrarysTextForTheCode) {
  for (int code : {ENOENT, EACCES, EPIPE, EBADF, ENOSPC, EISDIR, 0, 9999}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(SystemMessage(static_cast<SystemErrorCode>(code)), std::strerror(code));
  }
}

TEST(WriteWholeTest, WritesAllOrTellsWhyNot) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // More than a pipe holds, so that the reader has to drain it while the write goes on.
  const std::string bytes(1 << 20, 'x');
  std::string read_back;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) read_back.append(buffer, n);
  });
  EXPECT_EQ(WriteWhole(fds[1], bytes), 0u);
  EXPECT_EQ(WriteWhole(fds[1], ""), 0u);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(read_back.size(), bytes.size());
  EXPECT_EQ(read_back, bytes);
  EXPECT_EQ(WriteWhole(-1, "x"), static_cast<SystemErrorCode>(EBADF));
}

TEST(Utf16Test, ConversionsGoBothWays) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            u"a\uFFFDb");
}

}  // namespace
}  // namespace platform
