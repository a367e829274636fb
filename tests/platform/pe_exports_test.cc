/*
 * Checks how function names and address ranges are read from the export table of a Windows module,
 * using images built in memory, so no real module is needed. Image writes the headers, two
 * sections and the export tables; Dump turns the result into text that can be compared as a whole.
 * Some tests use the image as built, in its 64-bit and 32-bit forms. Others overwrite single
 * fields through Put16 and Put32, or cut the image short, and expect that nothing is read from
 * outside it.
 */
#include "platform/common/pe_exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::internal::ExportedFunction;
using platform::internal::ExportedFunctions;

// A module image as the loader lays it out: headers at 0, code at 0x1000-0x1100, read-only
// data at 0x2000-0x2800 holding the export directory (0x2000, 0x200 bytes) and its tables.
struct Export {
  std::string name;    // empty: exported by ordinal alone
  uint32_t start;      // ignored for a forwarder
  std::string target;  // a forwarder's "MODULE.Function"; empty for code and data
};

// The tables sit at fixed offsets in the export directory: addresses at 0x40, names at 0x80,
// ordinals at 0xc0 and texts from 0x100. That leaves room for 16 exports, and for 256 bytes of
// text before the directory's stated end at 0x200.
class Image {
 public:
  static constexpr uint32_t kNt = 0x80;
  // The optional header follows the 4-byte signature and the 20-byte file header, so it starts at
  // 0x98.
  static constexpr uint32_t kOptional = kNt + 24;
  static constexpr uint32_t kDirectory = 0x2000;

  // The magic 0x20b selects PE32+ and 0x10b PE32. The buffer starts out as zeros, which supplies
  // the fields not written here and the terminators of the texts.
  explicit Image(const std::vector<Export>& exports, uint16_t magic = 0x20b)
      : bytes_(0x3000, '\0') {
    Put16(0, 0x5a4d);
    Put32(0x3c, kNt);
    Put32(kNt, 0x00004550);
    Put16(kNt + 4 + 2, 2);  // sections
    // The data directories start 112 bytes into a PE32+ optional header and 96 into a PE32 one.
    // With 16 entries of 8 bytes the header takes 240 or 224 bytes, which puts the section table
    // at 0x188 or 0x178.
    const uint32_t directories = kOptional + (magic == 0x20b ? 112 : 96);
    const uint16_t optional_size = static_cast<uint16_t>(directories - kOptional + 16 * 8);
    Put16(kNt + 4 + 16, optional_size);
    Put16(kOptional, magic);
    Put32(directories - 4, 16);
    Put32(directories, kDirectory);
    // The size matters for forwarders: an export whose address lies inside the directory's own
    // range, 0x2000 to 0x2200 here, is a forwarder and not code.
    Put32(directories + 4, 0x200);
    const uint32_t sections = kOptional + optional_size;
    Section(sections, ".text", 0x1000, 0x100, 0x60000020);
    Section(sections + 40, ".rdata", 0x2000, 0x800, 0x40000040);

    const uint32_t addresses = kDirectory + 0x40;
    const uint32_t names = kDirectory + 0x80;
    const uint32_t ordinals = kDirectory + 0xc0;
    uint32_t text = kDirectory + 0x100;  // forwarder texts, then names
    uint32_t named = 0;
    for (uint32_t i = 0; i < exports.size(); ++i) {
      const Export& e = exports[i];
      uint32_t start = e.start;
      if (!e.target.empty()) {
        // The address of a forwarder is that of its text, which lies within the export directory.
        start = text;
        text = PutText(text, e.target);
      }
      Put32(addresses + i * 4, start);
      // An export without a name still uses a slot in the address table, so names and addresses
      // drift apart and the ordinal table links them. With Alpha, an unnamed export and Beta, name
      // 1 is Beta and ordinal entry 1 holds 2.
      if (e.name.empty()) continue;
      Put32(names + named * 4, text);
      Put16(ordinals + named * 2, static_cast<uint16_t>(i));
      text = PutText(text, e.name);
      ++named;
    }
    Put32(kDirectory + 20, static_cast<uint32_t>(exports.size()));
    Put32(kDirectory + 24, named);
    Put32(kDirectory + 28, addresses);
    Put32(kDirectory + 32, names);
    Put32(kDirectory + 36, ordinals);
  }

  void Put16(uint32_t at, uint16_t v) { std::memcpy(&bytes_[at], &v, 2); }
  // The bytes go in using the host's order, which matches the format on little-endian machines.
  void Put32(uint32_t at, uint32_t v) { std::memcpy(&bytes_[at], &v, 4); }
  const std::string& bytes() const { return bytes_; }

 private:
  // Fills one 40-byte section header. The name field holds 8 bytes, and shorter names are padded
  // by the zeros already there.
  void Section(uint32_t at, const char* name, uint32_t start, uint32_t size, uint32_t flags) {
    std::memcpy(&bytes_[at], name, std::strlen(name));
    Put32(at + 8, size);
    Put32(at + 12, start);
    Put32(at + 36, flags);
  }
  uint32_t PutText(uint32_t at, const std::string& text) {
    std::memcpy(&bytes_[at], text.data(), text.size());
    // The extra byte steps over the terminator, which the zero fill has already provided.
    return at + static_cast<uint32_t>(text.size()) + 1;
  }

  std::string bytes_;
};

std::string Dump(const std::vector<ExportedFunction>& functions) {
  std::string text;
  for (const auto& f : functions) {
    char line[128];
    std::snprintf(line, sizeof(line), "%s %#x-%#x\n", f.name.c_str(), f.start, f.end);
    text += line;
  }
  return text;
}

// A function ends where the next listed one starts, or at its section's end: Beta runs from 0x1040
// to 0x10f0, and Gamma from there to 0x1100. The rows also show that an unnamed export does not
// end the one before it: Alpha runs past 0x1020 up to 0x1080.
TEST(ExportedFunctionsTest, EachCodeExportReachesTheNext) {
  const struct {
    const char* name;
    std::vector<Export> exports;
    std::string want;
  } cases[] = {
      {"sorted by address, the last to its section's end",
       {{"Beta", 0x1040, ""}, {"Alpha", 0x1000, ""}, {"Gamma", 0x10f0, ""}},
       "Alpha 0x1000-0x1040\nBeta 0x1040-0x10f0\nGamma 0x10f0-0x1100\n"},
      {"data and forwarders are no functions of this module",
       {{"Alpha", 0x1000, ""},
        {"Table", 0x2400, ""},
        {"HeapAlloc", 0, "NTDLL.RtlAllocateHeap"},
        {"Beta", 0x1080, ""}},
       "Alpha 0x1000-0x1080\nBeta 0x1080-0x1100\n"},
      {"an export by ordinal alone has no name to give",
       {{"Alpha", 0x1000, ""}, {"", 0x1020, ""}, {"Beta", 0x1080, ""}},
       "Alpha 0x1000-0x1080\nBeta 0x1080-0x1100\n"},
      {"two names of one address: the first in the name table",
       {{"Alloc", 0x1010, ""}, {"AllocAlias", 0x1010, ""}, {"Free", 0x1060, ""}},
       "Alloc 0x1010-0x1060\nFree 0x1060-0x1100\n"},
      {"an address outside every section",
       {{"Far", 0x9000, ""}, {"Near", 0x1000, ""}},
       "Near 0x1000-0x1100\n"},
      {"no exports", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Dump(ExportedFunctions(Image(c.exports).bytes())), c.want);
    EXPECT_EQ(Dump(ExportedFunctions(Image(c.exports, 0x10b).bytes())), c.want) << "PE32";
  }
}

// Each row spoils one field of an otherwise good image. The large values also catch sums that
// wrap: 0xfffffff0 + 36 is 0x14 in 32 bits, which would look like a valid offset. 65535 sections
// of 40 bytes would need over 2.6 million bytes in an image of 0x3000.
TEST(ExportedFunctionsTest, HeadersThatDoNotHoldTogetherGiveNothing) {
  const std::vector<Export> exports = {{"Alpha", 0x1000, ""}, {"Beta", 0x1040, ""}};
  const struct {
    const char* name;
    uint32_t at;
    uint32_t value;
    // Tells the width of the field, since a 32-bit write to a 16-bit one would also change its
    // neighbour.
    bool is16;
  } cases[] = {
      {"no MS-DOS signature", 0, 0x4d5a, true},
      {"NT headers past the image", 0x3c, 0x7ffffff0, false},
      {"no PE signature", Image::kNt, 0x00004551, false},
      {"unknown optional header", Image::kOptional, 0x107, true},
      {"no data directories", Image::kOptional + 108, 0, false},
      {"no export directory", Image::kOptional + 112, 0, false},
      {"export directory past the image", Image::kOptional + 112, 0xfffffff0, false},
      {"section table past the image", Image::kNt + 6, 0xffff, true},
      {"name table past the image", Image::kDirectory + 32, 0x7fffffff, false},
  };
  // The untouched image has to yield functions, or the empty results below would prove nothing.
  ASSERT_NE(Dump(ExportedFunctions(Image(exports).bytes())), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(exports);
    if (c.is16) {
      image.Put16(c.at, static_cast<uint16_t>(c.value));
    } else {
      image.Put32(c.at, c.value);
    }
    EXPECT_EQ(Dump(ExportedFunctions(image.bytes())), "");
  }
}

TEST(ExportedFunctionsTest, TablesThatRunOutSkipOnlyWhatIsMissing) {
  Image image({{"Alpha", 0x1000, ""}, {"Beta", 0x1040, ""}, {"Gamma", 0x1080, ""}});
  // Beta's name points past the image; Gamma's index past the address table.
  image.Put32(Image::kDirectory + 0x80 + 4, 0x7fffffff);
  // Name entries are 4 bytes and ordinal entries 2, so an offset of 4 means entry 1 above but
  // entry 2 here. Index 9 is beyond the three addresses.
  image.Put16(Image::kDirectory + 0xc0 + 4, 9);
  // Beta and Gamma drop out entirely: their addresses do not end Alpha, which now reaches the
  // section's end.
  EXPECT_EQ(Dump(ExportedFunctions(image.bytes())), "Alpha 0x1000-0x1100\n");
}

// An image cut anywhere is read within what is left: it names no function that the whole
// image does not name at the same address.
TEST(ExportedFunctionsTest, ACutImageIsReadWithinItsBytes) {
  const std::string whole =
      Image({{"Alpha", 0x1000, ""}, {"Beta", 0x1040, ""}, {"HeapAlloc", 0, "NTDLL.X"}}).bytes();
  const std::vector<ExportedFunction> all = ExportedFunctions(whole);
  // The forwarder is not counted, which leaves Alpha and Beta.
  ASSERT_EQ(all.size(), 2u);
  // An odd step makes the cuts fall at all alignments relative to the 2-byte and 4-byte fields.
  for (size_t size = 0; size < whole.size(); size += 7) {
    // A copy of its own, so that a read past the cut is one past the buffer.
    std::string cut = whole.substr(0, size);
    for (const ExportedFunction& f : ExportedFunctions(cut)) {
      bool named = std::any_of(all.begin(), all.end(), [&](const ExportedFunction& a) {
        // The end is not compared, because losing a neighbour to the cut may let a function reach
        // further.
        return a.name == f.name && a.start == f.start;
      });
      EXPECT_TRUE(named) << "cut at " << size << ": " << f.name;
    }
  }
}

}  // namespace
