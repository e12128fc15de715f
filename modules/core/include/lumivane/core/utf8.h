#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// `text` with every maximal ill-formed subsequence replaced by U+FFFD (EF BF BD).
std::string utf8_lossy(std::string_view text);

}  // namespace lumivane::core
