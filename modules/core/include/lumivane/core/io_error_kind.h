#pragma once

#include <string_view>
#include <system_error>

namespace lumivane::core {

// The short English category of an I/O failure, for the `kind` field of log events ("not found",
// "permission denied", "is a directory", ...; "other" for anything without a category of its own).
std::string_view io_error_kind(const std::error_code& error);

}  // namespace lumivane::core
