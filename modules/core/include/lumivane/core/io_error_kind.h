#pragma once

#include <string_view>
#include <system_error>

namespace lumivane::core {

// The short English category of an I/O failure: the `kind` field of log events and the detail of I/O
// errors in answers ("entity not found", "permission denied", ...; "uncategorized error" for anything
// without a category of its own). Stored records and logs carry these texts, so they never change.
std::string_view io_error_kind(const std::error_code& error);

}  // namespace lumivane::core
