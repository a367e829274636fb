#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "report/system.h"

namespace report::sys {
namespace {

// A temporary file whose steps fail as told, keeping a journal of them.
struct Steps {
  bool write = true;
  bool close = true;
  bool rename = true;
  std::vector<std::string> journal = {};
};

class FakeTemporaryFile : public TemporaryFile {
 public:
  explicit FakeTemporaryFile(Steps& steps) : steps_(steps) {}
  bool Write(std::string_view bytes, std::string& error) override {
    return Step("write " + std::string(bytes), steps_.write, error);
  }
  bool Close(std::string& error) override { return Step("close", steps_.close, error); }
  bool Rename(std::string& error) override { return Step("rename", steps_.rename, error); }
  void Remove() override { steps_.journal.push_back("remove"); }

 private:
  bool Step(const std::string& name, bool ok, std::string& error) {
    steps_.journal.push_back(name);
    if (!ok) error = name + " failed";
    return ok;
  }
  Steps& steps_;
};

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
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    {
      PendingFile file(std::make_unique<FakeTemporaryFile>(c.steps));
      EXPECT_EQ(file.Commit("x", error), c.committed);
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(c.steps.journal, c.journal);
  }
}

TEST(PendingFileTest, OneNeverCommittedIsClosedAndRemoved) {
  Steps steps;
  { PendingFile file(std::make_unique<FakeTemporaryFile>(steps)); }
  EXPECT_EQ(steps.journal, (std::vector<std::string>{"close", "remove"}));
}

}  // namespace
}  // namespace report::sys
