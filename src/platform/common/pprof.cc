/*
 * Collects a profile in memory and writes it in protobuf's wire format, as pprof reads it, with a
 * separate function to compress the result. The Add methods intern texts in a shared string table
 * and return ids that later calls refer to, so functions and mappings come before the locations
 * that use them, and locations before samples. Encode then turns each stored record into a nested
 * message, built whole in its own string because its length is written ahead of it. Encode changes
 * nothing in the builder, so it may be called again after more is added.
 */
#include "platform/common/pprof.h"

#include <zlib.h>

namespace platform::pprof {
namespace {

// Field numbers of the messages written here.
enum ProfileField : int {
  kSampleType = 1,
  kSample = 2,
  kMapping = 3,
  kLocation = 4,
  kFunction = 5,
  kStringTable = 6,
  kTimeNanos = 9,
  kDurationNanos = 10,
  kPeriodType = 11,
  kPeriod = 12,
  kComment = 13,
  kDefaultSampleType = 14,
};
enum ValueTypeField : int { kValueTypeType = 1, kValueTypeUnit = 2 };
enum SampleField : int { kSampleLocation = 1, kSampleValue = 2, kSampleLabel = 3 };
enum LabelField : int { kLabelKey = 1, kLabelStr = 2, kLabelNum = 3, kLabelNumUnit = 4 };
enum MappingField : int {
  kMappingId = 1,
  kMappingStart = 2,
  kMappingLimit = 3,
  kMappingOffset = 4,
  kMappingFilename = 5,
  kMappingBuildId = 6,
  kMappingHasFunctions = 7,
};
enum LocationField : int { kLocationId = 1, kLocationMapping = 2, kLocationAddress = 3, kLine = 4 };
enum LineField : int { kLineFunction = 1 };
enum FunctionField : int { kFunctionId = 1, kFunctionName = 2, kFunctionSystemName = 3 };

// Zero is the default of every scalar field, so readers need no bytes for it.
void AppendNonZero(std::string& buf, int field, uint64_t value) {
  if (value != 0) AppendVarintField(buf, field, value);
}

// Both halves are string table indices, the type first and then the unit.
std::string ValueTypeMessage(std::pair<int64_t, int64_t> type) {
  std::string msg;
  AppendNonZero(msg, kValueTypeType, static_cast<uint64_t>(type.first));
  AppendNonZero(msg, kValueTypeUnit, static_cast<uint64_t>(type.second));
  return msg;
}

}  // namespace

// Seven bits to a byte, the lowest first, with the top bit set on each byte but the last: 300
// becomes AC 02. A negative int64_t cast to uint64_t has its top bit set and takes ten bytes.
void AppendVarint(std::string& buf, uint64_t value) {
  while (value >= 0x80) {
    buf.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  buf.push_back(static_cast<char>(value));
}

// The wire type fills the low three bits below the field number, so fields 1 to 15 need one byte:
// field 2, length-delimited, is 0x12.
void AppendTag(std::string& buf, int field, WireType type) {
  AppendVarint(buf, (static_cast<uint64_t>(field) << 3) | static_cast<uint64_t>(type));
}

void AppendVarintField(std::string& buf, int field, uint64_t value) {
  AppendTag(buf, field, kVarint);
  AppendVarint(buf, value);
}

void AppendBytesField(std::string& buf, int field, std::string_view bytes) {
  AppendTag(buf, field, kLengthDelimited);
  AppendVarint(buf, bytes.size());
  buf.append(bytes);
}

void AppendPackedField(std::string& buf, int field, const std::vector<uint64_t>& values) {
  // A repeated field that is absent reads as an empty list, so nothing is lost by writing no
  // bytes.
  if (values.empty()) return;
  std::string packed;
  for (uint64_t v : values) AppendVarint(packed, v);
  AppendBytesField(buf, field, packed);
}

// Claims index 0 before a caller's text can get it: AppendNonZero leaves out a zero index, so a
// name stored there would vanish from the messages that refer to it.
ProfileBuilder::ProfileBuilder() { String(""); }

// The index is the text's position in strings_, and Encode writes the strings in that order. Both
// containers must therefore grow together, and an entry may never move or go away once its index
// is handed out.
int64_t ProfileBuilder::String(std::string_view text) {
  auto it = string_index_.find(text);
  if (it != string_index_.end()) return it->second;
  auto index = static_cast<int64_t>(strings_.size());
  strings_.emplace_back(text);
  string_index_.emplace(std::string(text), index);
  return index;
}

void ProfileBuilder::AddSampleType(std::string_view type, std::string_view unit) {
  sample_types_.emplace_back(String(type), String(unit));
}

void ProfileBuilder::SetPeriod(std::string_view type, std::string_view unit, int64_t period) {
  period_type_ = {String(type), String(unit)};
  period_ = period;
}

void ProfileBuilder::SetTime(int64_t time_nanos, int64_t duration_nanos) {
  time_nanos_ = time_nanos;
  duration_nanos_ = duration_nanos;
}

void ProfileBuilder::AddComment(std::string_view text) { comments_.push_back(String(text)); }

void ProfileBuilder::SetDefaultSampleType(std::string_view type) {
  // Interning gives the same index that AddSampleType gets for the same text, whichever of the two
  // is called first.
  default_sample_type_ = String(type);
}

uint64_t ProfileBuilder::AddMapping(const MappingInfo& mapping) {
  mappings_.push_back({mapping, String(mapping.filename), String(mapping.build_id)});
  // The size after the push is the position plus one, the same id that MappingMessage writes. Ids
  // start at 1, which leaves 0 for a location without a mapping. Equal mappings are not merged.
  return mappings_.size();
}

uint64_t ProfileBuilder::AddFunction(std::string_view name, std::string_view system_name) {
  std::pair key{String(name), String(system_name)};
  // The id is computed before the function is stored, so the first gets 1. A pair of names seen
  // before keeps its old id and adds no record, which keeps the map and functions_ in step.
  auto [it, added] = function_index_.emplace(key, functions_.size() + 1);
  if (added) functions_.push_back({key.first, key.second});
  return it->second;
}

uint64_t ProfileBuilder::AddLocation(uint64_t mapping_id, uint64_t address,
                                     const std::vector<uint64_t>& functions) {
  // Locations are not merged, unlike functions: a caller that wants one location per address has
  // to keep the returned id. The functions keep their order, which pprof reads as innermost first
  // where calls were inlined.
  locations_.push_back({mapping_id, address, functions});
  return locations_.size();
}

void ProfileBuilder::AddSample(std::vector<uint64_t> locations, std::vector<int64_t> values,
                               std::vector<Label> labels) {
  // Has to happen before Encode, which is const and cannot add strings, and before the labels are
  // moved from below. SampleMessage uses the result of its lookup without checking that the text
  // was found.
  for (const Label& label : labels) {
    String(label.key);
    String(label.str);
    String(label.num_unit);
  }
  samples_.push_back({std::move(locations), std::move(values), std::move(labels)});
}

std::string ProfileBuilder::SampleMessage(const Sample& sample) const {
  // Label strings were interned in AddSample, so the lookups below cannot grow the table.
  auto index = [this](const std::string& text) {
    return static_cast<uint64_t>(string_index_.find(text)->second);
  };
  std::string msg;
  AppendPackedField(msg, kSampleLocation, sample.locations);
  std::vector<uint64_t> values(sample.values.begin(), sample.values.end());
  // Zeros stay in this list, since a value's position is what ties it to a sample type. The values
  // must therefore come in the order of the AddSampleType calls.
  AppendPackedField(msg, kSampleValue, values);
  for (const Label& label : sample.labels) {
    std::string lm;
    AppendNonZero(lm, kLabelKey, index(label.key));
    // A label carries either text or a number: when str is not empty, num and its unit are not
    // written. A number of 0 is left out and reads back as 0.
    if (!label.str.empty()) {
      AppendNonZero(lm, kLabelStr, index(label.str));
    } else {
      AppendNonZero(lm, kLabelNum, static_cast<uint64_t>(label.num));
      AppendNonZero(lm, kLabelNumUnit, index(label.num_unit));
    }
    AppendBytesField(msg, kSampleLabel, lm);
  }
  return msg;
}

std::string ProfileBuilder::MappingMessage(size_t i) const {
  const Mapping& m = mappings_[i];
  std::string msg;
  AppendNonZero(msg, kMappingId, i + 1);
  AppendNonZero(msg, kMappingStart, m.info.memory_start);
  AppendNonZero(msg, kMappingLimit, m.info.memory_limit);
  AppendNonZero(msg, kMappingOffset, m.info.file_offset);
  AppendNonZero(msg, kMappingFilename, static_cast<uint64_t>(m.filename));
  AppendNonZero(msg, kMappingBuildId, static_cast<uint64_t>(m.build_id));
  AppendNonZero(msg, kMappingHasFunctions, m.info.has_functions ? 1 : 0);
  return msg;
}

std::string ProfileBuilder::LocationMessage(size_t i) const {
  const Location& loc = locations_[i];
  std::string msg;
  AppendNonZero(msg, kLocationId, i + 1);
  AppendNonZero(msg, kLocationMapping, loc.mapping_id);
  AppendNonZero(msg, kLocationAddress, loc.address);
  // One line message for each function, holding the function's id alone; a location without
  // functions is written with its address only.
  for (uint64_t function : loc.functions) {
    std::string line;
    AppendNonZero(line, kLineFunction, function);
    AppendBytesField(msg, kLine, line);
  }
  return msg;
}

std::string ProfileBuilder::FunctionMessage(size_t i) const {
  std::string msg;
  AppendNonZero(msg, kFunctionId, i + 1);
  AppendNonZero(msg, kFunctionName, static_cast<uint64_t>(functions_[i].name));
  AppendNonZero(msg, kFunctionSystemName, static_cast<uint64_t>(functions_[i].system_name));
  return msg;
}

std::string ProfileBuilder::Encode() const {
  std::string out;
  for (const auto& type : sample_types_) AppendBytesField(out, kSampleType, ValueTypeMessage(type));
  for (const Sample& sample : samples_) AppendBytesField(out, kSample, SampleMessage(sample));
  for (size_t i = 0; i < mappings_.size(); ++i) AppendBytesField(out, kMapping, MappingMessage(i));
  for (size_t i = 0; i < locations_.size(); ++i) {
    AppendBytesField(out, kLocation, LocationMessage(i));
  }
  for (size_t i = 0; i < functions_.size(); ++i) {
    AppendBytesField(out, kFunction, FunctionMessage(i));
  }
  // Empty strings are written too: a string's index is its position among these fields, so
  // skipping one would shift every index after it.
  for (const std::string& s : strings_) AppendBytesField(out, kStringTable, s);
  AppendNonZero(out, kTimeNanos, static_cast<uint64_t>(time_nanos_));
  AppendNonZero(out, kDurationNanos, static_cast<uint64_t>(duration_nanos_));
  // Zero for both indices counts as no period type, and then the nested message is left out
  // altogether.
  if (period_type_.first != 0 || period_type_.second != 0) {
    AppendBytesField(out, kPeriodType, ValueTypeMessage(period_type_));
  }
  AppendNonZero(out, kPeriod, static_cast<uint64_t>(period_));
  std::vector<uint64_t> comments(comments_.begin(), comments_.end());
  AppendPackedField(out, kComment, comments);
  AppendNonZero(out, kDefaultSampleType, static_cast<uint64_t>(default_sample_type_));
  return out;
}

std::string Gzip(std::string_view data) {
  // A window no larger than the data finds every match there is, and its tables are what
  // zlib allocates and clears: most profiles are a few hundred bytes, and zlib's largest
  // tables (a quarter of a megabyte) would cost a short run more than writing the file.
  int window_bits = 9;
  while (window_bits < 15 && (size_t{1} << window_bits) < data.size()) ++window_bits;
  // 1000 bytes give 10 window bits and level 3; 100000 bytes give 15 and 8. The result stays
  // between 2 and 8, within the 1 to 9 that zlib accepts.
  int mem_level = window_bits - 7;  // hash chains sized to the window, as zlib's defaults are
  z_stream zs{};
  // 16 added to the window bits asks for the gzip wrapper instead of zlib's.
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, window_bits + 16, mem_level,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    // Empty means failure: even for empty data, a gzip stream has a header and a trailer.
    return "";
  }
  // Asked after deflateInit2, because the bound depends on the settings of the stream. With that
  // much room a single deflate call can finish, so no loop refills the output.
  std::string out(deflateBound(&zs, data.size()), '\0');
  // zlib declares next_in without const in its default build, but deflate only reads from it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // Cuts the buffer from the upper bound to the bytes written; total_out is read while the stream
  // is still open.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace platform::pprof
