// The stack walker's archive reads xz-compressed symbol tables (".gnu_debugdata") when asked
// for a function's name, which this program never asks it: names come from our own symbol
// tables. Its reference to the decoder would link liblzma whole, whose start-up code runs
// in every run, profiled or not. These stand in for the six functions it names and decline
// every stream, so the walker's name lookup finds no compressed table.

#include <lzma.h>

extern "C" {

lzma_ret lzma_stream_footer_decode(lzma_stream_flags*, const uint8_t*) noexcept {
  return LZMA_FORMAT_ERROR;
}

lzma_ret lzma_stream_buffer_decode(uint64_t*, uint32_t, const lzma_allocator*, const uint8_t*,
                                   size_t*, size_t, uint8_t*, size_t*, size_t) noexcept {
  return LZMA_FORMAT_ERROR;
}

lzma_ret lzma_index_buffer_decode(lzma_index** index, uint64_t*, const lzma_allocator*,
                                  const uint8_t*, size_t*, size_t) noexcept {
  if (index != nullptr) *index = nullptr;
  return LZMA_FORMAT_ERROR;
}

void lzma_index_end(lzma_index*, const lzma_allocator*) noexcept {}

lzma_vli lzma_index_size(const lzma_index*) noexcept { return 0; }

lzma_vli lzma_index_uncompressed_size(const lzma_index*) noexcept { return 0; }

}  // extern "C"
