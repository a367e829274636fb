/*
 * Checks the writer of pprof profiles from the bottom up: varints, then single protobuf fields,
 * then whole profiles from ProfileBuilder, then gzip. The low levels are compared with bytes
 * written out by hand. Whole profiles go through Encode and Gzip, and are read back by the
 * separate decoder in pprof_test, so that a mistake in the writer is not hidden by the same
 * mistake in the reader. Builder calls return ids that later calls take, so mappings and functions
 * come before locations, and locations before samples.
 */
#include "platform/common/pprof.h"

#include <gtest/gtest.h>

#include <string>

#include "support/pprof_dump.h"

namespace {

using namespace std::string_literals;
using platform::pprof::ProfileBuilder;

// The bytes are a std::string because an encoding may contain a NUL, which would end a plain
// literal early; such rows use the s suffix.
struct VarintCase {
  uint64_t value;
  std::string bytes;
};

// A varint holds 7 bits per byte, lowest group first, with the top bit set on all but the last
// byte. So 300 = 2 * 128 + 44 becomes 0xac (44 + 128), then 0x02. The rows sit on both sides of
// the steps from one byte to two and from two to three, and the largest values take ten bytes.
const VarintCase kVarints[] = {
    {0, "\x00"s},
    {1, "\x01"},
    {127, "\x7f"},
    {128, "\x80\x01"},
    {300, "\xac\x02"},
    {16383, "\xff\x7f"},
    {16384, "\x80\x80\x01"},
    {UINT32_MAX, "\xff\xff\xff\xff\x0f"},
    {uint64_t{1} << 63, "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01"},
    {UINT64_MAX, "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"},
};

TEST(VarintTest, EncodesEdgesAndReadsThemBack) {
  for (const VarintCase& c : kVarints) {
    SCOPED_TRACE(c.value);
    std::string buf;
    platform::pprof::AppendVarint(buf, c.value);
    EXPECT_EQ(buf, c.bytes);
    auto [value, length] = pprof_test::ReadVarint(buf);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(length, c.bytes.size());
  }
}

TEST(VarintTest, ReaderRejectsTruncatedAndOverlongInput) {
  // These are an empty input, two that end while the top bit still promises more, and one of 11
  // bytes where 64 bits need at most ten.
  const std::string kBad[] = {"", "\x80", "\xff\xff", std::string(10, '\xff') + "\x01"};
  for (const std::string& bytes : kBad) {
    SCOPED_TRACE(bytes.size());
    // A length of 0 signals the rejection; a valid varint takes at least one byte.
    EXPECT_EQ(pprof_test::ReadVarint(bytes).second, 0u);
  }
}

struct FieldCase {
  const char* name;
  void (*append)(std::string&);
  std::string bytes;
};

// A key is the field number times 8 plus the wire type, itself written as a varint: field 16 with
// type 2 gives 130, hence 0x82 0x01. In the row for "ab" the literal is split because a hex escape
// would otherwise take the letters as further digits.
const FieldCase kFields[] = {
    {"tag of field 1, varint",
     [](std::string& b) { platform::pprof::AppendTag(b, 1, platform::pprof::kVarint); }, "\x08"},
    {"tag of field 16, length-delimited",
     [](std::string& b) { platform::pprof::AppendTag(b, 16, platform::pprof::kLengthDelimited); },
     "\x82\x01"},
    {"varint field 9 = 5", [](std::string& b) { platform::pprof::AppendVarintField(b, 9, 5); },
     "\x48\x05"},
    {"int64 field 2 = -1 takes ten bytes",
     [](std::string& b) { platform::pprof::AppendVarintField(b, 2, static_cast<uint64_t>(-1)); },
     "\x10\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"},
    {"bytes field 6 = ab", [](std::string& b) { platform::pprof::AppendBytesField(b, 6, "ab"); },
     "\x32\x02"
     "ab"},
    {"empty bytes field 6", [](std::string& b) { platform::pprof::AppendBytesField(b, 6, ""); },
     "\x32\x00"s},
    {"packed field 1 = {1, 300}",
     [](std::string& b) {
       // The length counts bytes, not values: 1 takes one byte and 300 two, so it is 3.
       platform::pprof::AppendPackedField(b, 1, {1, 300});
     },
     "\x0a\x03\x01\xac\x02"},
    {"packed field with no values",
     [](std::string& b) { platform::pprof::AppendPackedField(b, 1, {}); }, ""},
};

// The two empty rows differ: an empty bytes field still writes its key and a zero length, while an
// empty packed field writes nothing.
TEST(WireFieldTest, WritesKeyThenPayload) {
  for (const FieldCase& c : kFields) {
    SCOPED_TRACE(c.name);
    std::string buf;
    c.append(buf);
    EXPECT_EQ(buf, c.bytes);
  }
}

TEST(ProfileBuilderTest, StringTableStartsEmptyAndInternsOnce) {
  ProfileBuilder b;
  // The format reserves index 0 of the string table for the empty string, so the first real string
  // gets 1.
  EXPECT_EQ(b.String(""), 0);
  int64_t x = b.String("x");
  EXPECT_EQ(x, 1);
  EXPECT_EQ(b.String("x"), x);
  EXPECT_EQ(b.String("y"), 2);
  EXPECT_EQ(b.AddFunction("f", "_Z1fv"), b.AddFunction("f", "_Z1fv"));
  // Functions are the same only if both names agree; overloads may share the first and differ in
  // the second.
  EXPECT_NE(b.AddFunction("f", "_Z1fv"), b.AddFunction("f", "_Z1fi"));
}

// A profile with every table filled survives encoding, compression and an independent
// decode with all ids resolved.
TEST(ProfileBuilderTest, RoundTripsThroughTheDecoder) {
  ProfileBuilder b;
  b.AddSampleType("samples", "count");
  b.AddSampleType("cpu", "nanoseconds");
  b.SetPeriod("cpu", "nanoseconds", 10'000'000);
  b.SetTime(1'700'000'000'000'000'000, 2'500'000'000);
  b.AddComment("note");
  platform::pprof::MappingInfo main;
  main.memory_start = 0x400000;
  main.memory_limit = 0x500000;
  main.filename = "/bin/app";
  main.build_id = "abcd";
  main.has_functions = true;
  uint64_t app = b.AddMapping(main);
  platform::pprof::MappingInfo lib;
  lib.memory_start = 0x7f0000000000;
  lib.memory_limit = 0x7f0000100000;
  lib.file_offset = 0x1000;
  lib.filename = "/lib/libc.so.6";
  uint64_t libc = b.AddMapping(lib);
  uint64_t leaf = b.AddLocation(libc, 0x7f0000000010, {b.AddFunction("memcpy", "memcpy")});
  // One address with two functions stands for an inlined call, innermost first, so the dump shows
  // Inlined() before Caller().
  uint64_t caller = b.AddLocation(
      app, 0x401000, {b.AddFunction("Inlined()", "_Z7Inlinedv"), b.AddFunction("Caller()", "")});
  uint64_t root = b.AddLocation(app, 0x402000, {b.AddFunction("main", "main")});
  // Locations go from the leaf to the root, and values follow the order of the AddSampleType
  // calls: 3 samples at a period of 10 ms make 30,000,000 ns.
  b.AddSample({leaf, caller, root}, {3, 30'000'000});
  b.AddSample({caller, root}, {1, 10'000'000}, {{"thread", "worker", 0, ""}});
  // A label carries either a text, as in the sample above, or a number with its unit, as here.
  b.AddSample({root}, {2, 20'000'000}, {{"bytes", "", 4096, "bytes"}});

  std::string gz = platform::pprof::Gzip(b.Encode());
  pprof_test::Profile p = pprof_test::Decode(gz);
  // The dump leaves out times, address ranges, offsets and build ids, so those are checked one by
  // one below.
  EXPECT_EQ(pprof_test::Dump(p),
            "types samples/count cpu/nanoseconds\n"
            "period cpu/nanoseconds 10000000\n"
            "comment note\n"
            "mapping 1 /bin/app functions\n"
            "mapping 2 /lib/libc.so.6\n"
            "sample 3 30000000: memcpy < Inlined() < Caller() < main\n"
            "sample 1 10000000: Inlined() < Caller() < main [thread=worker]\n"
            "sample 2 20000000: main [bytes=4096]\n");
  EXPECT_EQ(p.time_nanos, 1'700'000'000'000'000'000);
  EXPECT_EQ(p.duration_nanos, 2'500'000'000);
  ASSERT_EQ(p.mappings.size(), 2u);
  EXPECT_EQ(p.mappings[0].start, 0x400000u);
  EXPECT_EQ(p.mappings[0].limit, 0x500000u);
  EXPECT_EQ(p.mappings[0].build_id, "abcd");
  EXPECT_EQ(p.mappings[1].offset, 0x1000u);
  EXPECT_EQ(p.samples[0].addresses, (std::vector<uint64_t>{0x7f0000000010, 0x401000, 0x402000}));
}

TEST(ProfileBuilderTest, EmptyProfileStillDecodes) {
  ProfileBuilder b;
  b.AddSampleType("contentions", "count");
  b.AddSampleType("delay", "nanoseconds");
  // With no period, comment, mapping or sample set, the dump has nothing to print but the types.
  EXPECT_EQ(pprof_test::Dump(pprof_test::Decode(platform::pprof::Gzip(b.Encode()))),
            "types contentions/count delay/nanoseconds\n");
}

TEST(GzipTest, WritesGzipAtTheFastestLevel) {
  std::string data;
  for (int i = 0; i < 10000; ++i) data += "line " + std::to_string(i % 97) + "\n";
  std::string gz = platform::pprof::Gzip(data);
  // A gzip header takes ten bytes, so this has to hold before byte 8 is read.
  ASSERT_GT(gz.size(), 10u);
  EXPECT_EQ(gz.substr(0, 3), "\x1f\x8b\x08");  // magic, deflate
  EXPECT_EQ(gz[8], '\x04');                    // extra flags: fastest compression
  EXPECT_LT(gz.size(), data.size());
  EXPECT_EQ(pprof_test::Gunzip(gz), data);
}

// The window is sized to the data: every size, on either side of each window's edge, must
// still come back whole, and matches far apart still be found within the largest window.
TEST(GzipTest, RoundTripsEverySizeOfWindow) {
  // A xorshift generator with a fixed start gives the same data on each run. The state must not be
  // 0, which the shifts and xors would never leave.
  uint64_t state = 88172645463325252u;
  std::string noise;
  for (int i = 0; i < (1 << 20) + 3; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Only 16 byte values occur, so about 4 bits per byte remain and the data shrinks to roughly
    // half at best, apart from chance repeats.
    noise += static_cast<char>(state & 0x0f);  // some repeats, no long runs
  }
  // The sizes straddle 512 and 32768, the smallest and largest deflate windows, and include empty
  // input and one of just over 1 MiB that the window has to slide across.
  for (size_t size : {0u, 1u, 511u, 512u, 513u, 4096u, 32767u, 32768u, 32769u, 40000u,
                      static_cast<unsigned>(noise.size())}) {
    SCOPED_TRACE(size);
    std::string data = noise.substr(0, size);
    std::string gz = platform::pprof::Gzip(data);
    EXPECT_EQ(gz.substr(0, 3), "\x1f\x8b\x08");
    EXPECT_EQ(pprof_test::Gunzip(gz), data);
  }
  // A block repeated 20 KiB later is found by the window that data's size asks for.
  std::string block = noise.substr(0, 20000);
  // Alone, the 20000 bytes compress to around 10000. If the second copy were not matched against
  // the first it would add about as much again, far beyond the 1000 allowed.
  EXPECT_LT(platform::pprof::Gzip(block + block).size(),
            platform::pprof::Gzip(block).size() + 1000);
}

}  // namespace
