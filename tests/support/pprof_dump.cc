/*
 * Turns a serialized pprof profile into structs with names in place of ids, and those into
 * comparable text. Decode gunzips when needed, splits the bytes into fields, gathers the tables as
 * raw numbers and string indexes, and only then resolves them, because a message may refer to an
 * entry that comes later in the bytes. Samples go last, since they need the strings, locations and
 * functions. The first pass keeps views into the decoded buffer, so that buffer must outlive it. A
 * fault goes into the profile's error, which Dump prints in place of the rest.
 */
#include "support/pprof_dump.h"

#include <zlib.h>

#include <map>
#include <optional>

namespace pprof_test {
namespace {

// One field as it stood on the wire. The wire type decides which of value and bytes is set; the
// other keeps its default. The bytes are borrowed from the message, so the message must outlive
// the field.
struct Field {
  int number = 0;
  int wire = 0;
  uint64_t value = 0;      // varint
  std::string_view bytes;  // length-delimited
};

// Splits a message into its fields; nullopt on a malformed one.
std::optional<std::vector<Field>> Fields(std::string_view data) {
  std::vector<Field> fields;
  while (!data.empty()) {
    // The key packs the field number above a three-bit wire type: 0x12 is 18, so number 2 and wire
    // type 2.
    auto [key, n] = ReadVarint(data);
    if (n == 0) return std::nullopt;
    data.remove_prefix(n);
    Field f;
    f.number = static_cast<int>(key >> 3);
    f.wire = static_cast<int>(key & 7);
    if (f.wire == 0) {
      auto [v, m] = ReadVarint(data);
      if (m == 0) return std::nullopt;
      f.value = v;
      data.remove_prefix(m);
    } else if (f.wire == 2) {
      auto [len, m] = ReadVarint(data);
      // ReadVarint takes no more bytes than data holds, so the subtraction cannot wrap; m + len
      // could, for a huge len.
      if (m == 0 || len > data.size() - m) return std::nullopt;
      f.bytes = data.substr(m, len);
      data.remove_prefix(m + len);
    } else {
      return std::nullopt;  // the profile message uses no fixed-width fields
    }
    fields.push_back(f);
  }
  return fields;
}

// A repeated integer field, packed or not.
bool AppendInts(const Field& f, std::vector<uint64_t>& out) {
  // An unpacked field brings one number per occurrence; repeated calls on the same vector gather
  // them in order.
  if (f.wire == 0) {
    out.push_back(f.value);
    return true;
  }
  // Packed numbers lie back to back: the bytes 01 AC 02 give 1 and 300. Numbers read before a
  // malformed one stay in out.
  std::string_view data = f.bytes;
  while (!data.empty()) {
    auto [v, n] = ReadVarint(data);
    if (n == 0) return false;
    out.push_back(v);
    data.remove_prefix(n);
  }
  return true;
}

// A location with its ids still unresolved. Mapping 0 stands for none, and functions holds several
// ids when inlined calls share one address.
struct RawLocation {
  uint64_t mapping = 0;
  uint64_t address = 0;
  std::vector<uint64_t> functions;
};

}  // namespace

// Each byte brings seven bits, lowest group first, and its high bit says that another follows: AC
// 02 is 0x2c + (2 << 7) = 44 + 256 = 300, in two bytes. The tenth byte already shifts by 63; an
// eleventh would shift past the 64 bits, which is undefined, hence the limit.
std::pair<uint64_t, size_t> ReadVarint(std::string_view data) {
  uint64_t value = 0;
  for (size_t i = 0; i < data.size() && i < 10; ++i) {
    auto byte = static_cast<uint8_t>(data[i]);
    value |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) return {value, i + 1};
  }
  return {0, 0};
}

std::string Gunzip(std::string_view data) {
  z_stream zs{};
  // 15 is zlib's largest window, and adding 16 makes it accept only the gzip wrapper.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return "";
  // zlib's input pointer is non-const by default, but inflate does not write through it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char chunk[16384];
  int status = Z_OK;
  // Each pass drains one chunk. The loop ends at the end of the stream or at an error; input that
  // is cut off ends it too, since inflate reports Z_BUF_ERROR once it can make no progress.
  while (status == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    status = inflate(&zs, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - zs.avail_out);
  }
  inflateEnd(&zs);
  return status == Z_STREAM_END ? out : "";
}

Profile Decode(std::string_view data) {
  Profile p;
  // Declared out here because data is pointed at it below, and top and raw_samples then hold views
  // into it until the last sample is resolved.
  std::string inflated;
  // The casts matter where char is signed: 0x8b would then compare as a negative number.
  if (data.size() >= 2 && static_cast<uint8_t>(data[0]) == 0x1f &&
      static_cast<uint8_t>(data[1]) == 0x8b) {
    inflated = Gunzip(data);
    // Gunzip gives the same empty string for an error and for an empty payload, so both are
    // refused here.
    if (inflated.empty()) {
      p.error = "bad gzip data";
      return p;
    }
    data = inflated;
  }
  auto top = Fields(data);
  if (!top) {
    p.error = "malformed profile message";
    return p;
  }
  // First pass: the tables; the string table must be complete before names resolve.
  std::vector<std::pair<uint64_t, uint64_t>> types;
  std::pair<uint64_t, uint64_t> period_type{0, 0};
  std::vector<std::string_view> raw_samples;
  std::map<uint64_t, RawLocation> locations;
  std::map<uint64_t, uint64_t> function_names;
  std::vector<uint64_t> comments;
  std::vector<std::pair<Mapping, std::pair<uint64_t, uint64_t>>> mappings;
  // Gives type and unit as string indexes, to be looked up later. A submessage that does not parse
  // counts as one without fields, so both stay 0.
  auto value_type = [](std::string_view bytes) {
    std::pair<uint64_t, uint64_t> vt{0, 0};
    for (const Field& f : Fields(bytes).value_or(std::vector<Field>{})) {
      (f.number == 1 ? vt.first : vt.second) = f.value;
    }
    return vt;
  };
  for (const Field& f : *top) {
    switch (f.number) {
      case 1:
        types.push_back(value_type(f.bytes));
        break;
      case 2:
        raw_samples.push_back(f.bytes);
        break;
      case 3: {
        Mapping m;
        // Indexes of the file name and the build id, kept beside the mapping until the string
        // table is complete.
        std::pair<uint64_t, uint64_t> names{0, 0};
        for (const Field& g : Fields(f.bytes).value_or(std::vector<Field>{})) {
          if (g.number == 1) m.id = g.value;
          if (g.number == 2) m.start = g.value;
          if (g.number == 3) m.limit = g.value;
          if (g.number == 4) m.offset = g.value;
          if (g.number == 5) names.first = g.value;
          if (g.number == 6) names.second = g.value;
          if (g.number == 7) m.has_functions = g.value != 0;
        }
        mappings.emplace_back(m, names);
        break;
      }
      case 4: {
        uint64_t id = 0;
        RawLocation loc;
        for (const Field& g : Fields(f.bytes).value_or(std::vector<Field>{})) {
          if (g.number == 1) id = g.value;
          if (g.number == 2) loc.mapping = g.value;
          if (g.number == 3) loc.address = g.value;
          if (g.number == 4) {
            for (const Field& h : Fields(g.bytes).value_or(std::vector<Field>{})) {
              if (h.number == 1) loc.functions.push_back(h.value);
            }
          }
        }
        // References use 0 for none, so no entry may own it; emplace refuses a repeated id, which
        // would make references ambiguous.
        if (id == 0 || !locations.emplace(id, loc).second) {
          p.error = "location id 0 or repeated";
          return p;
        }
        break;
      }
      case 5: {
        uint64_t id = 0;
        uint64_t name = 0;
        for (const Field& g : Fields(f.bytes).value_or(std::vector<Field>{})) {
          if (g.number == 1) id = g.value;
          if (g.number == 2) name = g.value;
        }
        if (id == 0 || !function_names.emplace(id, name).second) {
          p.error = "function id 0 or repeated";
          return p;
        }
        break;
      }
      case 6:
        p.strings.emplace_back(f.bytes);
        break;
      case 9:
        p.time_nanos = static_cast<int64_t>(f.value);
        break;
      case 10:
        p.duration_nanos = static_cast<int64_t>(f.value);
        break;
      case 11:
        period_type = value_type(f.bytes);
        break;
      case 12:
        p.period = static_cast<int64_t>(f.value);
        break;
      case 13:
        AppendInts(f, comments);
        break;
      default:
        break;
    }
  }
  // An absent string field reads as index 0, so that entry has to be empty for absent to come out
  // as no text.
  if (p.strings.empty() || !p.strings[0].empty()) {
    p.error = "string table must start with the empty string";
    return p;
  }
  // Looks up an index read from the message; past the table's end it returns false and leaves out
  // alone.
  auto str = [&](uint64_t index, std::string* out) {
    if (index >= p.strings.size()) return false;
    *out = p.strings[index];
    return true;
  };
  for (auto [type, unit] : types) {
    std::string t, u;
    if (!str(type, &t) || !str(unit, &u)) {
      p.error = "sample type string out of range";
      return p;
    }
    p.sample_types.push_back(t + "/" + u);
  }
  {
    std::string t, u;
    if (!str(period_type.first, &t) || !str(period_type.second, &u)) {
      p.error = "period type string out of range";
      return p;
    }
    // Without this test an absent period type would come out as "/", and Dump would print a period
    // line for it.
    p.period_type = period_type.first == 0 && period_type.second == 0 ? "" : t + "/" + u;
  }
  for (uint64_t c : comments) {
    std::string text;
    if (!str(c, &text)) {
      p.error = "comment string out of range";
      return p;
    }
    p.comments.push_back(text);
  }
  std::map<uint64_t, bool> mapping_ids;
  for (auto& [m, names] : mappings) {
    // These checks also fill in the names: str writes into m, so the copy pushed below is
    // complete.
    if (m.id == 0 || mapping_ids.count(m.id) != 0 || !str(names.first, &m.filename) ||
        !str(names.second, &m.build_id)) {
      p.error = "bad mapping " + std::to_string(m.id);
      return p;
    }
    mapping_ids[m.id] = true;
    p.mappings.push_back(m);
  }
  for (const auto& [id, loc] : locations) {
    // Checked only after all mappings are in, so a location may precede its mapping in the
    // message.
    if (loc.mapping != 0 && mapping_ids.count(loc.mapping) == 0) {
      p.error = "location " + std::to_string(id) + ": no mapping " + std::to_string(loc.mapping);
      return p;
    }
  }
  for (std::string_view raw : raw_samples) {
    Sample s;
    std::vector<uint64_t> location_ids;
    std::vector<uint64_t> values;
    for (const Field& f : Fields(raw).value_or(std::vector<Field>{})) {
      if (f.number == 1 && !AppendInts(f, location_ids)) p.error = "bad location ids";
      if (f.number == 2 && !AppendInts(f, values)) p.error = "bad values";
      if (f.number == 3) {
        uint64_t key = 0, text = 0, num = 0;
        for (const Field& g : Fields(f.bytes).value_or(std::vector<Field>{})) {
          if (g.number == 1) key = g.value;
          if (g.number == 2) text = g.value;
          if (g.number == 3) num = g.value;
        }
        std::string k, v;
        if (!str(key, &k) || !str(text, &v)) p.error = "label string out of range";
        // Text index 0 means that the label holds a number: key "bytes" with num 16 gives
        // "bytes=16".
        s.labels.push_back(k + "=" + (text != 0 ? v : std::to_string(static_cast<int64_t>(num))));
      }
    }
    // Faults in the loop above only set the error; the sample is given up here, before its values
    // and ids are used.
    if (!p.error.empty()) return p;
    // Values belong to the sample types by position, so with a different count they could not be
    // matched.
    if (values.size() != p.sample_types.size()) {
      p.error = "sample with " + std::to_string(values.size()) + " values for " +
                std::to_string(p.sample_types.size()) + " sample types";
      return p;
    }
    for (uint64_t v : values) s.values.push_back(static_cast<int64_t>(v));
    for (uint64_t id : location_ids) {
      auto loc = locations.find(id);
      if (loc == locations.end()) {
        p.error = "no location " + std::to_string(id);
        return p;
      }
      // A location adds one address but a frame for each of its functions, so the two lists may
      // differ in length.
      s.addresses.push_back(loc->second.address);
      for (uint64_t fn : loc->second.functions) {
        auto name = function_names.find(fn);
        std::string text;
        if (name == function_names.end() || !str(name->second, &text) || text.empty()) {
          p.error = "function " + std::to_string(fn) + " missing or unnamed";
          return p;
        }
        s.frames.push_back(text);
      }
    }
    p.samples.push_back(std::move(s));
  }
  return p;
}

std::string Dump(const Profile& p) {
  // A failed decode may leave the profile partly filled, so nothing but the error is printed.
  if (!p.error.empty()) return "error: " + p.error + "\n";
  std::string out = "types";
  for (const std::string& t : p.sample_types) out += " " + t;
  out += "\n";
  if (!p.period_type.empty()) {
    out += "period " + p.period_type + " " + std::to_string(p.period) + "\n";
  }
  for (const std::string& c : p.comments) out += "comment " + c + "\n";
  for (const Mapping& m : p.mappings) {
    out += "mapping " + std::to_string(m.id) + " " + m.filename +
           (m.has_functions ? " functions" : "") + "\n";
  }
  for (const Sample& s : p.samples) {
    out += "sample";
    for (int64_t v : s.values) out += " " + std::to_string(v);
    out += ":";
    for (size_t i = 0; i < s.frames.size(); ++i) out += (i == 0 ? " " : " < ") + s.frames[i];
    for (const std::string& l : s.labels) out += " [" + l + "]";
    out += "\n";
  }
  return out;
}

}  // namespace pprof_test
