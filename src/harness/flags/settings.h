#pragma once

#include <cstdint>
#include <string>

namespace harness::flags {

struct Verbosity {
  bool verbose = false;
  bool converter = false;
};

// A duration-or-count value: count > 0 means the count form was used.
struct DurationOrCount {
  int64_t duration = 0;  // nanoseconds
  int64_t count = 0;
};

// The values of the harness flags, one member each. Written only while the command line is parsed.
struct Settings {
  std::string bench;
  bool benchmem = false;
  DurationOrCount benchtime{1'000'000'000, 0};
  std::string blockprofile;
  int64_t blockprofilerate = 1;
  uint64_t count = 1;
  std::string coverdir;
  std::string coverprofile;
  std::string cpu;
  std::string cpuprofile;
  bool failfast = false;
  bool fullpath = false;
  std::string fuzz;
  std::string fuzzcachedir;
  DurationOrCount fuzzminimizetime{60'000'000'000, 0};
  DurationOrCount fuzztime;
  bool fuzzworker = false;
  std::string list;
  std::string memprofile;
  int64_t memprofilerate = 0;
  std::string mutexprofile;
  int64_t mutexprofilefraction = 1;
  std::string outputdir;
  bool paniconexit0 = false;
  int64_t parallel = 1;  // replaced by the CPU count when the flag set is created
  std::string run;
  bool short_ = false;
  std::string shuffle = "off";
  std::string skip;
  std::string testlogfile;
  int64_t timeout = 0;  // nanoseconds
  std::string trace;
  Verbosity v;
};

}  // namespace harness::flags
