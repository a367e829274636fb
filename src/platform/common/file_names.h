#pragma once

// The name that the Windows side hands the system's wide file functions for a file name.
// OS-free, so that its rule is tested natively; the Windows folder supplies the process's
// current directories (windows/file_names.h).

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::internal {

// What a name that is not absolute is resolved against, as the system reports it.
struct NameBase {
  // The process's current directory: u"C:\\work", u"\\\\server\\share\\dir".
  std::u16string current_directory;
  // The current directory that the system keeps for the drive of a name like u"D:x", when
  // that drive is not the current directory's; empty stands for the drive's root.
  std::u16string drive_directory;
};

// A full name of this many characters or more is handed over in the \\?\ form: the
// documented limit of a name (MAX_PATH, 260) less the 12 that a directory's name must
// leave for an 8.3 file name in it.
inline constexpr std::size_t kLongNameLength = 260 - 12;

// The absolute name that the system's own normalising ("Naming Files, Paths, and
// Namespaces") makes of `name`: relative names resolved against `base`, "\x" against the
// root of the current directory's drive or share, "D:x" against drive D's directory; / read
// as \ and runs of separators as one (but for the two that open a \\server\share name);
// "." dropped, ".." taking off the segment before it but never the drive or the share; one
// period dropped from the end of a segment followed by a separator; trailing periods and
// spaces dropped from the last segment. A trailing separator stays.
//   u"a/b\\..\\c.txt. " in u"C:\\w" -> u"C:\\w\\a\\c.txt"
//   u"\\x" in u"\\\\s\\h\\w"       -> u"\\\\s\\h\\x"
//   u"C:\\..\\..\\x"               -> u"C:\\x"
std::u16string FullFileName(std::u16string_view name, const NameBase& base);

// The name to hand the system for `name`. A name of kLongNameLength characters or more, or
// one whose full name is that long, needs the \\?\ form on a Windows that has not opted in
// to long names ("Maximum Path Length Limitation"), and a relative name is limited to
// MAX_PATH on every Windows: such a name becomes its full name under \\?\ (\\?\UNC\ for a
// \\server\share name), since the system does no normalising in that form. A shorter name,
// a \\?\ name and a device name (\\.\x) stay as they are.
//   u"out/p.prof" in u"C:\\w"            -> u"out/p.prof"
//   300 characters u"d/.../p.prof"       -> u"\\\\?\\C:\\w\\d\\...\\p.prof"
//   u"\\\\s\\h\\" then 300 characters    -> u"\\\\?\\UNC\\s\\h\\..."
std::u16string FileNameToOpen(std::u16string_view name, const NameBase& base);

}  // namespace platform::internal
