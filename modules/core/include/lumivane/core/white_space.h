#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lumivane/core/utf8.h"

namespace lumivane::core {

// The pieces of `text` between runs of Unicode white space, empty pieces left out. Well-formed UTF-8 only.
std::vector<std::string> split_white_space(std::string_view text);

}  // namespace lumivane::core
