/*
 * Joins a file name to the output directory by text alone, without touching the file system.
 */
#include "harness/profiles/output_dir.h"

namespace harness::profiles {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string OutputPath(std::string_view outputdir, std::string_view name, char separator) {
  if (outputdir.empty() || name.empty()) return std::string(name);
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') return std::string(name);
  // Either slash counts, whatever `separator` is; name[0] exists because empty names have already
  // returned.
  if (name[0] == '\\' || name[0] == '/') return std::string(name);
  std::string path(outputdir);
  path += separator;
  path += name;
  return path;
}

}  // namespace harness::profiles
