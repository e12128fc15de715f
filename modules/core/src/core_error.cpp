/*
 * Builds user-facing text for a CoreError: a fixed prefix chosen by its kind, followed by its
 * detail.
 */
#include "lumivane/core/core_error.h"

namespace lumivane::core {

std::string_view core_error_prefix(CoreErrorKind kind) {
  switch (kind) {
    case CoreErrorKind::InvalidIdentifier:
      return "invalid identifier: ";
    case CoreErrorKind::InvalidContentHash:
      return "invalid content hash: ";
    case CoreErrorKind::UnsupportedMediaExtension:
      return "unsupported media extension: ";
    case CoreErrorKind::InvalidConfiguration:
      return "invalid configuration: ";
    case CoreErrorKind::InvalidInput:
      return "invalid input: ";
    case CoreErrorKind::InvalidAuthState:
      return "authentication state is invalid: ";
  }
  return "invalid input: ";
}

// Example: InvalidIdentifier with detail "x" gives "invalid identifier: x". A kind outside the
// switch falls back to the "invalid input: " prefix.
std::string core_error_display(const CoreError& error) {
  std::string out(core_error_prefix(error.kind));
  out += error.detail;
  return out;
}

}  // namespace lumivane::core
