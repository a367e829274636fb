/*
 * Writes profiles by name into a string or into a writer that fails, and checks the bytes or the
 * error that come back. Two tables drive it: names that must yield a decodable profile with the
 * listed sample types, and pairs of name and debug level that must be refused.
 */
#include "platform/profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pprof_dump.h"

namespace {

struct NamedCase {
  const char* name;
  std::vector<std::string> types;
};

// The types are compared as whole vectors, so their order counts too.
const NamedCase kNamed[] = {
    {"allocs",
     {"alloc_objects/count", "alloc_space/bytes", "inuse_objects/count", "inuse_space/bytes"}},
    {"block", {"contentions/count", "delay/nanoseconds"}},
    {"mutex", {"contentions/count", "delay/nanoseconds"}},
};

TEST(WriteProfileTest, WritesEachNamedProfileAsGzipPprof) {
  for (const NamedCase& c : kNamed) {
    SCOPED_TRACE(c.name);
    pprof_test::StringWriter out;
    base::Error error = platform::WriteNamedProfile(c.name, out, 0);
    ASSERT_TRUE(error.ok()) << error.text();
    // Ends the test on output too short to hold the gzip magic compared next.
    ASSERT_GE(out.data().size(), 2u);
    EXPECT_EQ(out.data().substr(0, 2), "\x1f\x8b");
    pprof_test::Profile p = pprof_test::Decode(out.data());
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.sample_types, c.types);
  }
}

struct BadCase {
  const char* name;
  int debug;
  const char* error;
};

// An empty name is put into the message as it stands, which leaves a space at the end. Case
// matters in names: "Allocs" is unknown although "allocs" is not.
const BadCase kBad[] = {
    {"heap", 0, "unknown profile heap"},
    {"", 0, "unknown profile "},
    {"Allocs", 0, "unknown profile Allocs"},
    {"allocs", 1, "profile allocs: debug level 1 not supported"},
    {"mutex", 2, "profile mutex: debug level 2 not supported"},
};

TEST(WriteProfileTest, RefusesUnknownNamesAndLevelsWithoutWriting) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(std::string(c.name) + " debug " + std::to_string(c.debug));
    pprof_test::StringWriter out;
    EXPECT_EQ(platform::WriteNamedProfile(c.name, out, c.debug).text(), c.error);
    EXPECT_EQ(out.data(), "");
  }
}

class FailingWriter : public base::Writer {
 public:
  base::Error Write(std::string_view) override {
    return base::Error::Of("write p.prof: no space left on device");
  }
};

// The text must come back unchanged, with no profile name put in front.
TEST(WriteProfileTest, PassesOnTheWritersError) {
  FailingWriter out;
  EXPECT_EQ(platform::WriteNamedProfile("block", out, 0).text(),
            "write p.prof: no space left on device");
}

}  // namespace
