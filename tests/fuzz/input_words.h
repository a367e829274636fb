#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A fuzz input as a list of words: split at NUL bytes, each other byte one character of a
// word. Never empty: no input is one empty word.
template <typename Word>
std::vector<Word> InputWords(const uint8_t* data, size_t size) {
  std::vector<Word> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<typename Word::value_type>(data[i]);
    }
  }
  return words;
}
