// Generator of printable_ranges.inc, the table beside it: reads the Unicode character
// database's UnicodeData.txt and writes the ranges of printable code points as C++
// initialisers, one "{lo, hi}," per line, in ascending order with adjacent ranges merged.
// The table is committed, so that the quoted form does not depend on the build machine's
// Unicode version and a cross build needs no host tool; a test regenerates it from
// Debian's unicode-data and compares.
//
// Printable means general category L, M, N, P or S, or U+0020. The database lists large
// blocks (ideographs, Hangul syllables, private use) only by their first and last code
// point, as a "<..., First>" line followed by a "<..., Last>" line; the whole block takes
// that category. The Unicode version, which the table's header states, is read from the
// first line of the database's DerivedAge.txt ("# DerivedAge-15.0.0.txt").
//
// Usage: gen_printable UnicodeData.txt DerivedAge.txt OUTPUT.inc

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Range {
  uint32_t lo;
  uint32_t hi;
};

bool PrintableCategory(const std::string& category) {
  if (category.empty()) return false;
  switch (category[0]) {
    case 'L':
    case 'M':
    case 'N':
    case 'P':
    case 'S':
      return true;
    default:
      return false;
  }
}

// Splits one database line into its first three fields: code, name, category.
bool SplitLine(const std::string& line, uint32_t& code, std::string& name, std::string& category) {
  std::istringstream in(line);
  std::string code_text;
  if (!std::getline(in, code_text, ';') || !std::getline(in, name, ';') ||
      !std::getline(in, category, ';')) {
    return false;
  }
  try {
    size_t used = 0;
    unsigned long value = std::stoul(code_text, &used, 16);
    if (used != code_text.size() || value > 0x10FFFF) return false;
    code = static_cast<uint32_t>(value);
  } catch (...) {
    return false;
  }
  return true;
}

void Add(std::vector<Range>& ranges, uint32_t lo, uint32_t hi) {
  if (!ranges.empty() && ranges.back().hi + 1 == lo) {
    ranges.back().hi = hi;
  } else {
    ranges.push_back({lo, hi});
  }
}

// "15.0.0" from "# DerivedAge-15.0.0.txt"; empty when the line has another form.
std::string VersionOf(const std::string& first_line) {
  const std::string prefix = "# DerivedAge-";
  const std::string suffix = ".txt";
  if (!first_line.starts_with(prefix) || !first_line.ends_with(suffix)) return "";
  std::string version =
      first_line.substr(prefix.size(), first_line.size() - prefix.size() - suffix.size());
  if (version.empty()) return "";
  for (char c : version) {
    if ((c < '0' || c > '9') && c != '.') return "";
  }
  return version;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: gen_printable UnicodeData.txt DerivedAge.txt OUTPUT.inc\n";
    return 2;
  }
  std::string version;
  {
    std::ifstream age(argv[2]);
    std::string first_line;
    if (!age || !std::getline(age, first_line)) {
      std::cerr << "gen_printable: cannot read " << argv[2] << "\n";
      return 1;
    }
    if (!first_line.empty() && first_line.back() == '\r') first_line.pop_back();
    version = VersionOf(first_line);
    if (version.empty()) {
      std::cerr << argv[2] << ":1: no \"# DerivedAge-VERSION.txt\" line\n";
      return 1;
    }
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "gen_printable: cannot read " << argv[1] << "\n";
    return 1;
  }

  std::vector<Range> ranges;
  std::string line;
  int line_number = 0;
  int64_t previous = -1;
  bool in_block = false;
  uint32_t block_start = 0;
  std::string block_category;
  while (std::getline(in, line)) {
    ++line_number;
    if (line.empty()) continue;
    uint32_t code = 0;
    std::string name;
    std::string category;
    if (!SplitLine(line, code, name, category)) {
      std::cerr << argv[1] << ":" << line_number << ": malformed line\n";
      return 1;
    }
    // The ranges are merged on the fly, which needs the database's ascending order.
    if (static_cast<int64_t>(code) <= previous) {
      std::cerr << argv[1] << ":" << line_number << ": code points out of order\n";
      return 1;
    }
    previous = code;

    uint32_t lo = code;
    if (name.ends_with(", First>")) {
      if (in_block) {
        std::cerr << argv[1] << ":" << line_number << ": block opened twice\n";
        return 1;
      }
      in_block = true;
      block_start = code;
      block_category = category;
      continue;
    }
    if (name.ends_with(", Last>")) {
      if (!in_block || category != block_category) {
        std::cerr << argv[1] << ":" << line_number << ": block end without matching start\n";
        return 1;
      }
      in_block = false;
      lo = block_start;
    } else if (in_block) {
      std::cerr << argv[1] << ":" << line_number << ": block start without end\n";
      return 1;
    }
    // Of the separators, only the space itself counts as printable.
    if (PrintableCategory(category) || code == 0x20) Add(ranges, lo, code);
  }
  if (in_block || ranges.empty()) {
    std::cerr << argv[1] << ": incomplete database\n";
    return 1;
  }

  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << "// Printable code points of Unicode " << version
      << ": general category L, M, N, P or S, or U+0020.\n"
      << "// Generated by gen_printable.cc from the database's UnicodeData.txt; do not edit.\n";
  for (const Range& r : ranges) {
    char text[48];
    std::snprintf(text, sizeof text, "{0x%04X, 0x%04X},\n", static_cast<unsigned>(r.lo),
                  static_cast<unsigned>(r.hi));
    out << text;
  }
  out.close();
  if (!out) {
    std::cerr << "gen_printable: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
