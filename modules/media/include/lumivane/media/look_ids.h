#pragma once

#include <string_view>

namespace lumivane::media {

// Whether `id` is exactly the identifier of one of the 60 colour looks a clip's `effect` may name.
bool is_look_id(std::string_view id);

}  // namespace lumivane::media
