/*
 * Builds an EnvLookup that reads the process environment, giving nullopt for unset names and a
 * copied string otherwise.
 */
#include "lumivane/core/env_lookup.h"

#include <cstdlib>

namespace lumivane::core {

EnvLookup process_env_lookup() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace lumivane::core
