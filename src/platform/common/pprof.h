#pragma once

// The pprof profile message: protocol-buffer wire pieces over a byte buffer, a builder that
// keeps the tables readers resolve ids against, and the gzip step.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::pprof {

enum WireType : int { kVarint = 0, kLengthDelimited = 2 };

// Base-128 varint, low group first, high bit set on every byte but the last.
//   0 -> 00;  1 -> 01;  127 -> 7f;  128 -> 80 01;  300 -> ac 02;  2^64-1 -> ff (x9) 01
void AppendVarint(std::string& buf, uint64_t value);
// The key of a field: (field << 3) | wire type, as a varint.  field 1, varint -> 08
void AppendTag(std::string& buf, int field, WireType type);
//   field 9, 5 -> 48 05;  negative int64 values take ten bytes (two's complement)
void AppendVarintField(std::string& buf, int field, uint64_t value);
//   field 6, "ab" -> 32 02 61 62
void AppendBytesField(std::string& buf, int field, std::string_view bytes);
// One length-delimited field holding the varints back to back; nothing for no values.
//   field 1, {1, 300} -> 0a 03 01 ac 02
void AppendPackedField(std::string& buf, int field, const std::vector<uint64_t>& values);

struct Label {
  std::string key;
  std::string str;  // a text label when not empty, else a number
  int64_t num = 0;
  std::string num_unit;
};

struct MappingInfo {
  uint64_t memory_start = 0;
  uint64_t memory_limit = 0;
  uint64_t file_offset = 0;
  std::string filename;
  std::string build_id;
  bool has_functions = false;
};

// Collects one profile. Ids handed out start at 1; string index 0 is the empty string.
// The caller keeps the invariants readers check: one value per sample type in every sample,
// ids that were handed out by this builder.
class ProfileBuilder {
 public:
  ProfileBuilder();

  // The string-table index of `text`, added on first use.  "" -> 0
  int64_t String(std::string_view text);

  void AddSampleType(std::string_view type, std::string_view unit);
  int SampleTypeCount() const { return static_cast<int>(sample_types_.size()); }
  void SetPeriod(std::string_view type, std::string_view unit, int64_t period);
  void SetTime(int64_t time_nanos, int64_t duration_nanos);
  void AddComment(std::string_view text);
  // The sample type that a reader shows unless told otherwise (by default the last).
  void SetDefaultSampleType(std::string_view type);

  uint64_t AddMapping(const MappingInfo& mapping);
  // The same (name, system name) pair always gets the same id.
  uint64_t AddFunction(std::string_view name, std::string_view system_name);
  // `functions`: innermost (inlined) first, the containing function last.
  uint64_t AddLocation(uint64_t mapping_id, uint64_t address,
                       const std::vector<uint64_t>& functions);
  // `locations`: leaf first.
  void AddSample(std::vector<uint64_t> locations, std::vector<int64_t> values,
                 std::vector<Label> labels = {});

  // The serialized message, before compression.
  std::string Encode() const;

 private:
  struct Sample {
    std::vector<uint64_t> locations;
    std::vector<int64_t> values;
    std::vector<Label> labels;
  };
  struct Location {
    uint64_t mapping_id;
    uint64_t address;
    std::vector<uint64_t> functions;
  };
  struct Function {
    int64_t name;
    int64_t system_name;
  };
  struct Mapping {
    MappingInfo info;
    int64_t filename;
    int64_t build_id;
  };

  std::vector<std::string> strings_;
  // Each message of the encoded profile, apart.
  std::string SampleMessage(const Sample& sample) const;
  std::string MappingMessage(size_t i) const;
  std::string LocationMessage(size_t i) const;
  std::string FunctionMessage(size_t i) const;

  std::map<std::string, int64_t, std::less<>> string_index_;
  std::vector<std::pair<int64_t, int64_t>> sample_types_;
  std::pair<int64_t, int64_t> period_type_{0, 0};
  int64_t period_ = 0;
  int64_t time_nanos_ = 0;
  int64_t duration_nanos_ = 0;
  std::vector<int64_t> comments_;
  int64_t default_sample_type_ = 0;
  std::vector<Mapping> mappings_;
  std::vector<Location> locations_;
  std::vector<Function> functions_;
  std::map<std::pair<int64_t, int64_t>, uint64_t> function_index_;
  std::vector<Sample> samples_;
};

// gzip (RFC 1952) of `data` at the fastest compression level.
std::string Gzip(std::string_view data);

}  // namespace platform::pprof
