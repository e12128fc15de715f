#pragma once

#include <optional>
#include <string_view>

namespace lumivane::core {

enum class SessionStatus { Draft, Ingesting, Analysing, Reviewing, Exported, Failed, Archived };

// Case-sensitive comparison with the stored upper-case names; any unknown text reads as Draft.
SessionStatus parse_session_status(std::string_view text);

// One of the seven upper-case names exactly, else none (the form a command argument must take).
std::optional<SessionStatus> session_status_exact(std::string_view text);

// The stored upper-case name: "DRAFT", "INGESTING", ...
std::string_view session_status_text(SessionStatus status);

}  // namespace lumivane::core
