#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/core/env_lookup.h"

namespace lumivane::test_support {

// An environment holding only the given variables, so the machine's own settings cannot leak into a test.
inline core::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

}  // namespace lumivane::test_support
