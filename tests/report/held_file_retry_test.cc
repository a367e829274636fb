#include "report/held_file_retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace report {
namespace {

using std::chrono::milliseconds;

// Every wait the retries ask for, 2060 ms in all; no time passes in these tests.
const std::vector<int> kEveryWait = {10, 20, 40, 80, 160, 250, 250, 250, 250, 250, 250, 250};

constexpr uint32_t kPathNotFound = 3;

TEST(RetryWhileHeldTest, WaitsForAHeldFileThenGivesUp) {
  struct Case {
    std::string name;
    std::vector<uint32_t> codes;  // what each attempt gives; the last one from then on
    uint32_t result;
    int attempts;
    std::vector<int> waits;
  } cases[] = {
      {"done at once", {0}, 0, 1, {}},
      {"access denied twice", {kAccessDenied, kAccessDenied, 0}, 0, 3, {10, 20}},
      {"a sharing violation twice", {kSharingViolation, kSharingViolation, 0}, 0, 3, {10, 20}},
      {"both kinds in turn",
       {kSharingViolation, kAccessDenied, kSharingViolation, kAccessDenied, 0},
       0,
       5,
       {10, 20, 40, 80}},
      // About two seconds of waits, then the last attempt's error.
      {"always access denied", {kAccessDenied}, kAccessDenied, 13, kEveryWait},
      {"always a sharing violation", {kSharingViolation}, kSharingViolation, 13, kEveryWait},
      {"done at the last attempt", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0}, 0, 13, kEveryWait},
      // Any other error is final.
      {"another error", {kPathNotFound}, kPathNotFound, 1, {}},
      {"held, then another error", {kSharingViolation, kPathNotFound}, kPathNotFound, 2, {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int attempts = 0;
    std::vector<int> waits;
    uint32_t result = RetryWhileHeld(
        [&] {
          size_t i = static_cast<size_t>(attempts++);
          return c.codes[std::min(i, c.codes.size() - 1)];
        },
        [&](milliseconds wait) { waits.push_back(static_cast<int>(wait.count())); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(waits, c.waits);
  }
}

}  // namespace
}  // namespace report
