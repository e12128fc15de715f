#pragma once

#include <string>
#include <string_view>

namespace lumivane::core {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every maximal ill-formed subsequence replaced by U+FFFD (EF BF BD).
std::string utf8_lossy(std::string_view text);

}  // namespace lumivane::core
