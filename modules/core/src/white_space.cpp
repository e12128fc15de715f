/*
 * Splits UTF-8 text into the pieces between Unicode white-space characters. Runs of white space
 * and white space at either end produce no empty pieces.
 */
#include "lumivane/core/white_space.h"

#include <cstddef>

namespace lumivane::core {

std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  std::size_t piece_start = 0;
  while (pos < text.size()) {
    const auto [c, length] = decode_utf8_at(text, pos);
    if (is_white_space(c)) {
      if (pos > piece_start) pieces.emplace_back(text.substr(piece_start, pos - piece_start));
      piece_start = pos + length;
    }
    pos += length;
  }
  // Keeps the last piece when the text does not end in white space.
  if (pos > piece_start) pieces.emplace_back(text.substr(piece_start, pos - piece_start));
  return pieces;
}

}  // namespace lumivane::core
