#include "lumivane/core/io_error_kind.h"

#include <cerrno>

#include "lumivane/core/content_hash.h"

namespace lumivane::core {

std::string_view io_error_kind(const std::error_code& error) {
  if (error == make_error_code(ContentHashErrc::NotRegularFile)) return "not a regular file";
  if (error.category() != std::system_category() && error.category() != std::generic_category()) {
    return "other error";
  }
  switch (error.value()) {
    case ENOENT:
      return "entity not found";
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOTDIR:
      return "not a directory";
    case EISDIR:
      return "is a directory";
    case ELOOP:
      return "filesystem loop or indirection limit";
    case ENAMETOOLONG:
      return "invalid filename";
    case EINTR:
      return "operation interrupted";
    case EIO:
      return "input/output error";
    case ENXIO:
    case ENODEV:
      return "no such device";
    case ENOMEM:
      return "out of memory";
    case EMFILE:
    case ENFILE:
      return "too many open files";
    case ESTALE:
      return "stale network file handle";
    case EAGAIN:
      return "operation would block";
    case ETIMEDOUT:
      return "timed out";
    default:
      return "other error";
  }
}

}  // namespace lumivane::core
