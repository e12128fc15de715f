#pragma once

#include <string_view>
#include <system_error>

namespace lumivane::core {

// The short English category of an I/O failure, logged as the field `kind` ("entity not found",
// "permission denied", ...). Errors of the system category are grouped by errno; a file refused as not
// regular is "not a regular file"; anything else is "other error".
std::string_view io_error_kind(const std::error_code& error);

}  // namespace lumivane::core
