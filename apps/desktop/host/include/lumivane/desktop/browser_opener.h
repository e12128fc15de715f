#pragma once

#include <string>

#include <tl/expected.hpp>

namespace lumivane::desktop {

// Opens `uri` with the desktop's default handler of its scheme (GIO); the error is GIO's text. Safe from any
// thread.
tl::expected<void, std::string> open_with_default_handler(const std::string& uri);

}  // namespace lumivane::desktop
