#pragma once

#include <string>
#include <string_view>

namespace lumivane::core {

// Errors of the core domain helpers. Their texts are English and meant for the log; the command layer
// replaces them by a Spanish sentence before anything reaches the page.
enum class CoreErrorKind {
  InvalidIdentifier,
  InvalidContentHash,
  UnsupportedMediaExtension,
  InvalidConfiguration,
  InvalidInput,
  InvalidAuthState,
};

struct CoreError {
  CoreErrorKind kind;
  std::string detail;

  friend bool operator==(const CoreError&, const CoreError&) = default;
};

// The fixed prefix of the kind followed by the detail, e.g. "invalid identifier: abc".
std::string core_error_display(const CoreError& error);

// The fixed prefix of the kind, e.g. "invalid identifier: ".
std::string_view core_error_prefix(CoreErrorKind kind);

}  // namespace lumivane::core
