#include "platform/common/pe_exports.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace platform::internal {
namespace {

// The offsets and values of the image format that this reader needs.
constexpr uint32_t kNtHeadersAt = 0x3c;        // in the MS-DOS header
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kPe32 = 0x10b;
constexpr uint16_t kPe32Plus = 0x20b;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kCodeSection = 0x00000020;
constexpr uint32_t kExecutableSection = 0x20000000;

class ImageReader {
 public:
  explicit ImageReader(std::string_view image) : image_(image) {}

  template <typename T>
  std::optional<T> At(uint64_t offset) const {
    if (offset > image_.size() || image_.size() - offset < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, image_.data() + offset, sizeof(T));
    return value;
  }

  // The NUL-terminated text at `offset`, or nullopt when it runs past the image.
  std::optional<std::string_view> Text(uint64_t offset) const {
    if (offset >= image_.size()) return std::nullopt;
    std::string_view rest = image_.substr(offset);
    size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return rest.substr(0, end);
  }

 private:
  std::string_view image_;
};

struct CodeSection {
  uint32_t start;
  uint32_t end;
};

// Where the headers put what the reading needs: the section table and the export directory.
struct ImageLayout {
  uint64_t sections = 0;
  uint16_t section_count = 0;
  uint32_t exports_at = 0;
  uint32_t exports_size = 0;
};

std::optional<ImageLayout> ReadLayout(const ImageReader& r) {
  if (r.At<uint16_t>(0) != 0x5a4d) return std::nullopt;  // "MZ"
  std::optional<uint32_t> nt = r.At<uint32_t>(kNtHeadersAt);
  if (!nt || r.At<uint32_t>(*nt) != kPeSignature) return std::nullopt;
  uint64_t file_header = uint64_t{*nt} + 4;
  std::optional<uint16_t> section_count = r.At<uint16_t>(file_header + 2);
  std::optional<uint16_t> optional_size = r.At<uint16_t>(file_header + 16);
  uint64_t optional_header = file_header + 20;
  std::optional<uint16_t> magic = r.At<uint16_t>(optional_header);
  if (!section_count || !optional_size || !magic) return std::nullopt;
  // The data directories follow the fields that differ between the two forms.
  uint64_t directories = optional_header + (*magic == kPe32Plus ? 112 : *magic == kPe32 ? 96 : 0);
  if (directories == optional_header) return std::nullopt;
  std::optional<uint32_t> directory_count = r.At<uint32_t>(directories - 4);
  if (!directory_count || *directory_count == 0 ||
      directories + 8 > optional_header + *optional_size) {
    return std::nullopt;
  }
  std::optional<uint32_t> exports_at = r.At<uint32_t>(directories);
  std::optional<uint32_t> exports_size = r.At<uint32_t>(directories + 4);
  if (!exports_at || !exports_size || *exports_at == 0) return std::nullopt;
  return ImageLayout{optional_header + *optional_size, *section_count, *exports_at, *exports_size};
}

// The sections that hold code; nullopt when the table runs past the image.
std::optional<std::vector<CodeSection>> CodeSections(const ImageReader& r,
                                                     const ImageLayout& layout) {
  std::vector<CodeSection> code;
  for (uint32_t i = 0; i < layout.section_count; ++i) {
    uint64_t at = layout.sections + uint64_t{i} * kSectionHeaderSize;
    std::optional<uint32_t> size = r.At<uint32_t>(at + 8);
    std::optional<uint32_t> start = r.At<uint32_t>(at + 12);
    std::optional<uint32_t> flags = r.At<uint32_t>(at + 36);
    if (!size || !start || !flags) return std::nullopt;
    if ((*flags & (kCodeSection | kExecutableSection)) != 0) {
      code.push_back({*start, static_cast<uint32_t>(
                                  std::min<uint64_t>(uint64_t{*start} + *size, UINT32_MAX))});
    }
  }
  return code;
}

// Every named export that lies in a code section, in the name table's order, each ending
// where its section ends.
std::vector<ExportedFunction> NamedCodeExports(const ImageReader& r, const ImageLayout& layout,
                                               const std::vector<CodeSection>& code) {
  std::vector<ExportedFunction> functions;
  uint64_t directory = layout.exports_at;
  std::optional<uint32_t> address_count = r.At<uint32_t>(directory + 20);
  std::optional<uint32_t> name_count = r.At<uint32_t>(directory + 24);
  std::optional<uint32_t> addresses = r.At<uint32_t>(directory + 28);
  std::optional<uint32_t> names = r.At<uint32_t>(directory + 32);
  std::optional<uint32_t> ordinals = r.At<uint32_t>(directory + 36);
  if (!address_count || !name_count || !addresses || !names || !ordinals) return functions;
  for (uint32_t i = 0; i < *name_count; ++i) {
    std::optional<uint32_t> name_at = r.At<uint32_t>(*names + uint64_t{i} * 4);
    std::optional<uint16_t> index = r.At<uint16_t>(*ordinals + uint64_t{i} * 2);
    // A table that runs past the image ends the reading: the rest is no export table.
    if (!name_at || !index) break;
    if (*index >= *address_count) continue;
    std::optional<uint32_t> start = r.At<uint32_t>(*addresses + uint64_t{*index} * 4);
    std::optional<std::string_view> name = r.Text(*name_at);
    if (!start || !name || name->empty()) continue;
    // A forwarder's address points at the name of its target, inside the directory.
    if (*start >= layout.exports_at && *start - layout.exports_at < layout.exports_size) continue;
    auto section = std::find_if(code.begin(), code.end(), [&](const CodeSection& s) {
      return *start >= s.start && *start < s.end;
    });
    if (section == code.end()) continue;
    functions.push_back({*start, section->end, std::string(*name)});
  }
  return functions;
}

// By address; of one address's names, the one first in the name table; each function ends
// where the next begins.
void SortAndBound(std::vector<ExportedFunction>& functions) {
  std::stable_sort(
      functions.begin(), functions.end(),
      [](const ExportedFunction& a, const ExportedFunction& b) { return a.start < b.start; });
  functions.erase(std::unique(functions.begin(), functions.end(),
                              [](const ExportedFunction& a, const ExportedFunction& b) {
                                return a.start == b.start;
                              }),
                  functions.end());
  for (size_t i = 0; i + 1 < functions.size(); ++i) {
    functions[i].end = std::min(functions[i].end, functions[i + 1].start);
  }
}

}  // namespace

std::vector<ExportedFunction> ExportedFunctions(std::string_view image) {
  ImageReader r(image);
  std::optional<ImageLayout> layout = ReadLayout(r);
  if (!layout) return {};
  std::optional<std::vector<CodeSection>> code = CodeSections(r, *layout);
  if (!code) return {};
  std::vector<ExportedFunction> functions = NamedCodeExports(r, *layout, *code);
  SortAndBound(functions);
  return functions;
}

}  // namespace platform::internal
