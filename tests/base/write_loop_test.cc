#include "base/write_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

// A writer that takes at most `limit` bytes a call and fails from call `fail_at` on.
struct PieceWriter {
  size_t limit;
  int fail_at;  // 0: never
  int failure;  // what a failing call returns
  std::string taken;
  int calls = 0;

  long operator()(std::string_view piece) {
    ++calls;
    if (fail_at != 0 && calls >= fail_at) return failure;
    size_t n = std::min(limit, piece.size());
    taken.append(piece.substr(0, n));
    return static_cast<long>(n);
  }
};

TEST(WriteLoopTest, GoesOnFromWhereAShortWriteStopped) {
  struct Case {
    std::string bytes;
    size_t limit;
    int fail_at;
    int failure;
    size_t written;
    int calls;
  } cases[] = {
      {"abcdefg", 100, 0, 0, 7, 1},
      {"abcdefg", 3, 0, 0, 7, 3},
      {"abcdefg", 1, 0, 0, 7, 7},
      {"", 3, 0, 0, 0, 0},
      {"abcdefg", 3, 1, -1, 0, 1},
      {"abcdefg", 3, 2, -1, 3, 2},
      // A writer that takes nothing is not asked again.
      {"abcdefg", 3, 2, 0, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes + " limit " + std::to_string(c.limit));
    PieceWriter writer{c.limit, c.fail_at, c.failure, {}};
    EXPECT_EQ(WriteLoop(c.bytes, writer), c.written);
    EXPECT_EQ(writer.taken, c.bytes.substr(0, c.written));
    EXPECT_EQ(writer.calls, c.calls);
  }
}

}  // namespace
}  // namespace base
