#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace lumivane::core {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// One step through UTF-8 text: the bytes of the well-formed sequence at a position, or, when it is
// ill-formed, the bytes of its maximal ill-formed subpart (at least one), which stand for one U+FFFD.
struct Utf8Step {
  std::size_t length;
  bool valid;
};
Utf8Step utf8_step(std::string_view text, std::size_t pos);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// The code point at `pos` of well-formed UTF-8 and its length in bytes.
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t pos);

// `text` without Unicode white space at either end; `text` must be well-formed UTF-8.
std::string_view trim_white_space(std::string_view text);

// `text` with every maximal ill-formed subsequence replaced by U+FFFD (EF BF BD).
std::string utf8_lossy(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// The code point at `pos` of well-formed UTF-8 and the number of bytes it takes.
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t pos);

// `text` without leading and trailing Unicode white space; `text` must be well-formed UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace lumivane::core
