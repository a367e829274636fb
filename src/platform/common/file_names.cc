#include "platform/common/file_names.h"

#include <vector>

namespace platform::internal {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// "C:" and what follows.
bool HasDrive(std::u16string_view name) {
  return name.size() >= 2 && IsLetter(name[0]) && name[1] == u':';
}

bool IsUnc(std::u16string_view name) {
  return name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1]);
}

// \\?\x and \??\x reach the file system as they are; \\.\x, //./x and //?/x name devices.
// Neither kind is resolved here.
bool IsLeftAlone(std::u16string_view name) {
  if (name.starts_with(u"\\\\?\\") || name.starts_with(u"\\??\\")) return true;
  return name.size() >= 4 && IsUnc(name) && (name[2] == u'.' || name[2] == u'?') &&
         IsSeparator(name[3]);
}

// A directory that the system reports in the \\?\ form, in the plain one.
std::u16string Plain(std::u16string_view directory) {
  if (directory.starts_with(u"\\\\?\\UNC\\")) return u"\\" + std::u16string(directory.substr(7));
  if (directory.starts_with(u"\\\\?\\")) return std::u16string(directory.substr(4));
  return std::u16string(directory);
}

struct Rooted {
  std::u16string root;  // u"C:\\" or u"\\\\server\\share"
  std::u16string_view rest;
};

// An absolute name's root, which ".." never takes off, and the segments after it.
Rooted SplitRoot(std::u16string_view name) {
  if (!IsUnc(name)) return {std::u16string{name[0], u':', u'\\'}, name.substr(2)};
  size_t server_end = 2;
  while (server_end < name.size() && !IsSeparator(name[server_end])) ++server_end;
  std::u16string root = u"\\\\" + std::u16string(name.substr(2, server_end - 2));
  if (server_end == name.size()) return {root, {}};
  size_t share_end = server_end + 1;
  while (share_end < name.size() && !IsSeparator(name[share_end])) ++share_end;
  root += u"\\" + std::u16string(name.substr(server_end + 1, share_end - server_end - 1));
  return {root, name.substr(share_end)};
}

// The last segment loses its trailing periods and spaces, another one a trailing period.
std::u16string_view Trimmed(std::u16string_view segment, bool last) {
  if (last) {
    while (!segment.empty() && (segment.back() == u'.' || segment.back() == u' ')) {
      segment.remove_suffix(1);
    }
  } else if (segment.ends_with(u'.') && segment.find_first_not_of(u'.') != segment.npos) {
    segment.remove_suffix(1);
  }
  return segment;
}

std::u16string Normalised(std::u16string_view absolute) {
  // Only a directory that the system reported wrongly can fail to be absolute.
  if (!HasDrive(absolute) && !IsUnc(absolute)) return std::u16string(absolute);
  Rooted rooted = SplitRoot(absolute);
  std::u16string_view rest = rooted.rest;
  std::vector<std::u16string_view> segments;
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::u16string_view segment = rest.substr(start, end - start);
    if (segment == u"..") {
      if (!segments.empty()) segments.pop_back();
    } else if (segment != u".") {
      segment = Trimmed(segment, end == rest.size());
      if (!segment.empty()) segments.push_back(segment);
    }
    start = end + 1;
  }
  std::u16string full = rooted.root;
  for (std::u16string_view segment : segments) {
    if (full.back() != u'\\') full += u'\\';
    full += segment;
  }
  if (!rest.empty() && IsSeparator(rest.back()) && full.back() != u'\\') full += u'\\';
  return full;
}

// `name` resolved against `directory`.
std::u16string Joined(std::u16string_view directory, std::u16string_view name) {
  std::u16string joined = Plain(directory);
  if (!name.empty()) joined += u"\\" + std::u16string(name);
  return joined;
}

}  // namespace

std::u16string FullFileName(std::u16string_view name, const NameBase& base) {
  if (IsLeftAlone(name)) return std::u16string(name);
  if (IsUnc(name) || (HasDrive(name) && name.size() > 2 && IsSeparator(name[2]))) {
    return Normalised(name);
  }
  std::u16string current = Plain(base.current_directory);
  if (HasDrive(name)) {
    // A drive without a root: that drive's own current directory.
    if (HasDrive(current) && Upper(current[0]) == Upper(name[0])) {
      return Normalised(Joined(current, name.substr(2)));
    }
    std::u16string drive_root{name[0], u':', u'\\'};
    const std::u16string& directory =
        base.drive_directory.empty() ? drive_root : base.drive_directory;
    return Normalised(Joined(directory, name.substr(2)));
  }
  if (!name.empty() && IsSeparator(name[0])) {
    return Normalised(SplitRoot(current).root + u"\\" + std::u16string(name.substr(1)));
  }
  return Normalised(Joined(current, name));
}

std::u16string FileNameToOpen(std::u16string_view name, const NameBase& base) {
  if (name.empty() || IsLeftAlone(name)) return std::u16string(name);
  std::u16string full = FullFileName(name, base);
  if (name.size() < kLongNameLength && full.size() < kLongNameLength) {
    return std::u16string(name);
  }
  if (IsUnc(full)) return u"\\\\?\\UNC\\" + full.substr(2);
  return u"\\\\?\\" + full;
}

}  // namespace platform::internal
