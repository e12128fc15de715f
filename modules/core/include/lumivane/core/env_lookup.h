#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane::core {

// Reads one environment variable as the raw bytes the environment holds; nothing when it is absent. Start-up
// and the tool search read every key through it so the developer tool and the tests can supply their own
// environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The real process environment.
EnvLookup process_env_lookup();

}  // namespace lumivane::core
