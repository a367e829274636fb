/*
 * Drives PendingFile over a fake temporary file and checks which steps it takes, in which order,
 * and which error it returns. Steps is shared: a test sets which steps fail, the fake reads that
 * and adds each call to the journal, and the test reads the journal once the PendingFile is gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "report/system.h"

namespace report::sys {
namespace {

// A temporary file whose steps fail as told, keeping a journal of them.
struct Steps {
  // The tables fill these flags by position, so their order matters: {true, false} lets the write
  // work and the close fail.
  bool write = true;
  bool close = true;
  bool rename = true;
  std::vector<std::string> journal = {};
};

class FakeTemporaryFile : public TemporaryFile {
 public:
  // Keeps a reference, because PendingFile owns and destroys the fake while the journal is read
  // afterwards. The Steps must therefore outlive the PendingFile.
  explicit FakeTemporaryFile(Steps& steps) : steps_(steps) {}
  base::Error Write(std::string_view bytes) override {
    return Step("write " + std::string(bytes), steps_.write);
  }
  base::Error Close() override { return Step("close", steps_.close); }
  base::Error Rename() override { return Step("rename", steps_.rename); }
  void Remove() override { steps_.journal.push_back("remove"); }

 private:
  // The step is journalled before its outcome is decided, so a failed one shows too: a refused
  // write of x leaves "write x" and returns "write x failed".
  base::Error Step(const std::string& name, bool ok) {
    steps_.journal.push_back(name);
    return ok ? base::Error::None() : base::Error::Of(name + " failed");
  }
  Steps& steps_;
};

// The first error is the one reported: if both the write and the close fail, the text is that of
// the write.
TEST(PendingFileTest, TakesItsNameOnlyWhenEveryStepWorked) {
  struct Case {
    const char* name;
    Steps steps;
    bool committed;
    std::string error;
    std::vector<std::string> journal;
  } cases[] = {
      {"every step works", {}, true, "", {"write x", "close", "rename"}},
      // Closed in every case, and closed before it is removed.
      {"the write fails", {false}, false, "write x failed", {"write x", "close", "remove"}},
      {"the write and the close fail",
       {false, false},
       false,
       "write x failed",
       {"write x", "close", "remove"}},
      {"the close fails", {true, false}, false, "close failed", {"write x", "close", "remove"}},
      {"the rename fails",
       {true, true, false},
       false,
       "rename failed",
       {"write x", "close", "rename", "remove"}},
  };
  // Not const, since the fake writes into the journal of the row itself.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Error error;
    {
      // The inner scope ends the file's life before the checks, so that steps taken by its
      // destructor are in the journal too.
      PendingFile file(std::make_unique<FakeTemporaryFile>(c.steps));
      error = file.Commit("x");
    }
    EXPECT_EQ(error.ok(), c.committed);
    EXPECT_EQ(error.text(), c.error);
    EXPECT_EQ(c.steps.journal, c.journal);
  }
}

// Without a Commit the destructor alone has to clean up, and nothing is written or renamed.
TEST(PendingFileTest, OneNeverCommittedIsClosedAndRemoved) {
  Steps steps;
  { PendingFile file(std::make_unique<FakeTemporaryFile>(steps)); }
  EXPECT_EQ(steps.journal, (std::vector<std::string>{"close", "remove"}));
}

}  // namespace
}  // namespace report::sys
