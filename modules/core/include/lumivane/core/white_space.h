#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumivane::core {

// `text` without the leading and trailing characters of the Unicode White_Space property. `text` must be
// well-formed UTF-8.
std::string_view trim_white_space(std::string_view text);

// The pieces of `text` between runs of Unicode white space, empty pieces left out. Well-formed UTF-8 only.
std::vector<std::string> split_white_space(std::string_view text);

}  // namespace lumivane::core
