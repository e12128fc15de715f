/*
 * Maps an error_code to a short phrase, recognizing a few errno values and reporting everything
 * else as uncategorized.
 */
#include "lumivane/core/io_error_kind.h"

#include <cerrno>

namespace lumivane::core {

std::string_view io_error_kind(const std::error_code& error) {
  // Codes from other categories can reuse these numbers with unrelated meanings, so only system
  // and generic codes are switched on.
  if (error.category() != std::system_category() && error.category() != std::generic_category()) {
    return "uncategorized error";
  }
  switch (error.value()) {
    case ENOENT:
      return "entity not found";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EEXIST:
      return "entity already exists";
    case ENOTDIR:
      return "not a directory";
    case EISDIR:
      return "is a directory";
    case ENOSPC:
      return "no storage space";
    case EROFS:
      return "read-only filesystem or storage medium";
    default:
      return "uncategorized error";
  }
}

}  // namespace lumivane::core
