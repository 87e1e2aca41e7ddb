#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ketrona::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Cuts one input into `count` texts so that every byte value can stand in every text: a backslash
// followed by another backslash is one backslash, a backslash followed by any other byte ends the
// text (that byte is dropped). Texts that the input does not reach are empty.
inline std::vector<std::string> split_texts(std::string_view input, std::size_t count) {
  std::vector<std::string> texts(count);
  std::size_t current = 0;
  for (std::size_t i = 0; i < input.size() && current < count; ++i) {
    if (input[i] == '\\' && i + 1 < input.size()) {
      ++i;
      if (input[i] != '\\') {
        ++current;
        continue;
      }
    }
    texts[current] += input[i];
  }
  return texts;
}

}  // namespace ketrona::fuzz
