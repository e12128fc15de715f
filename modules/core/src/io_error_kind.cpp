#include "lumivane/core/io_error_kind.h"

#include <cerrno>

namespace lumivane::core {

std::string_view io_error_kind(const std::error_code& error) {
  if (error.category() != std::system_category() && error.category() != std::generic_category()) {
    return "other";
  }
  switch (error.value()) {
    case ENOENT:
      return "not found";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EEXIST:
      return "already exists";
    case EISDIR:
      return "is a directory";
    case ENOTDIR:
      return "not a directory";
    case ENOSPC:
    case EDQUOT:
      return "storage full";
    case EROFS:
      return "read-only file system";
    case EINTR:
      return "interrupted";
    case EIO:
      return "input/output error";
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return "out of resources";
    case ENAMETOOLONG:
      return "name too long";
    case ELOOP:
      return "too many links";
    case EINVAL:
      return "invalid input";
    case ETIMEDOUT:
      return "timed out";
    default:
      return "other";
  }
}

}  // namespace lumivane::core
