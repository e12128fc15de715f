#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumivane::core {

// The kind of a failed command. The numeric value indexes the fixed text tables (name, JSON code, label,
// default message), so the order of the enumerators must never change.
enum class IpcErrorCode : std::uint8_t { InvalidInput, LocalResource, MediaToolchain, Auth, Internal };

// The one error a command answers the page with. `message` is shown to the user unchanged.
struct IpcError {
  IpcErrorCode code;
  std::string message;

  friend bool operator==(const IpcError&, const IpcError&) = default;
};

// An error with a sentence more precise than the code's default message.
IpcError command_error(IpcErrorCode code, std::string_view message);

// An error carrying the code's default Spanish message.
IpcError command_error_default(IpcErrorCode code);

// {"code": <JSON code>, "message": <message>}, members in that order: the value a command call is rejected
// with.
nlohmann::ordered_json ipc_error_to_json(IpcError error);

// "<variant name>: <message>", the message written raw.
std::string ipc_error_display(const IpcError& error);

// IpcError { code: <variant name>, message: "<escaped message>" }
std::string ipc_error_debug(const IpcError& error);

// "InvalidInput", "LocalResource", ...
std::string_view ipc_error_code_name(IpcErrorCode code);

// "invalid-input", "local-resource", ... (used by the execution record)
std::string_view ipc_error_code_label(IpcErrorCode code);

// "INVALID_INPUT", "LOCAL_RESOURCE", ... (what the page receives)
std::string_view ipc_error_code_json(IpcErrorCode code);

// The default Spanish sentence of the code.
std::string_view ipc_error_default_message(IpcErrorCode code);

}  // namespace lumivane::core
