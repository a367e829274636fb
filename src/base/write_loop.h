#pragma once

#include <cstddef>
#include <string_view>

namespace base {

// Writes all of `bytes` through `write_some`, which writes a leading piece of what it is
// given and returns how many bytes it took. A short write (a pipe near full, a terminal)
// goes on from where it stopped; a result of 0 or less ends the loop, since a writer that
// takes nothing would be asked forever. Returns the bytes written in all.
//   write_some taking at most 3 bytes a call, "abcdefg" -> 3 calls, returns 7
//   write_some failing (-1) at once                     -> returns 0
template <typename Char, typename WriteSome>
size_t WriteLoop(std::basic_string_view<Char> units, WriteSome&& write_some) {
  size_t written = 0;
  while (!units.empty()) {
    auto n = write_some(units);
    if (n <= 0) break;
    units.remove_prefix(static_cast<size_t>(n));
    written += static_cast<size_t>(n);
  }
  return written;
}
template <typename WriteSome>
size_t WriteLoop(std::string_view bytes, WriteSome&& write_some) {
  return WriteLoop<char>(bytes, write_some);
}
// The same for UTF-16 text, such as a console takes, counted in UTF-16 units.
template <typename WriteSome>
size_t WriteLoop(std::u16string_view text, WriteSome&& write_some) {
  return WriteLoop<char16_t>(text, write_some);
}

}  // namespace base
