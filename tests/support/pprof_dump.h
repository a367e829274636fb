#pragma once

// A test-only pprof reader: decodes a (gzip-compressed or plain) profile message, resolves
// every id and turns the result into a short text dump that tests compare.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace pprof_test {

// Collects what a profile writer writes.
class StringWriter : public base::Writer {
 public:
  base::Error Write(std::string_view bytes) override {
    data_.append(bytes);
    return base::Error();
  }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

struct Sample {
  std::vector<int64_t> values;
  std::vector<std::string> frames;  // function names, leaf first
  std::vector<uint64_t> addresses;  // location addresses, leaf first
  std::vector<std::string> labels;  // "key=value"
};

struct Mapping {
  uint64_t id = 0;
  uint64_t start = 0;
  uint64_t limit = 0;
  uint64_t offset = 0;
  std::string filename;
  std::string build_id;
  bool has_functions = false;
};

struct Profile {
  std::vector<std::string> sample_types;  // "type/unit"
  std::string period_type;
  int64_t period = 0;
  int64_t time_nanos = 0;
  int64_t duration_nanos = 0;
  std::vector<std::string> comments;
  std::vector<Mapping> mappings;
  std::vector<Sample> samples;
  std::vector<std::string> strings;
  std::string error;  // the first fault found: a bad wire format, an id that does not resolve
};

// Inflates gzip data; empty on error.
std::string Gunzip(std::string_view data);

// Decodes `data`, gunzipping it first when it starts with the gzip magic.
Profile Decode(std::string_view data);

// One line per item, with nothing that changes from run to run (no times or addresses):
//   types samples/count cpu/nanoseconds
//   period cpu/nanoseconds 10000000
//   sample 3 30000000: Leaf < Caller < Root [bytes=16]
// or "error: ..." when decoding failed.
std::string Dump(const Profile& profile);

// Varint decoding for the edge-case tests: the value, and how many bytes it took
// (0 when `data` ends inside the varint or it runs past ten bytes).
std::pair<uint64_t, size_t> ReadVarint(std::string_view data);

}  // namespace pprof_test
