#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lumivane/core/cancel.h"

namespace lumivane::desktop {

struct AppState;

// Answers one command call. Exactly one of the two is called, once, from any thread; the host marshals the
// answer to its main thread. Values are ordered so that documented key orders survive to the page.
struct Responder {
  std::function<void(nlohmann::ordered_json)> resolve;
  std::function<void(nlohmann::ordered_json)> reject;
};

// One call from a page: the command's name (compared exactly), its arguments (a JSON object keyed by
// camelCase names), the label of the calling window ("main" or "editor") and the way to answer.
struct CommandCall {
  std::string name;
  nlohmann::ordered_json args = nlohmann::ordered_json::object();
  std::string window_label;
  Responder responder;
  // Taken when the command is received, so a cancel given from then on reaches the job.
  core::CancelToken cancel;
};

enum class CommandMode { Sync, Async };

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
};

// The fixed command table (94 entries).
std::span<const CommandEntry> command_table();

// Runs a synchronous command on the calling (main) thread, or spawns an asynchronous one on the command
// runtime and returns at once. Returns false, leaving `call` untouched, when no command has that name; the
// host then rejects the call with its own not-found text. A missing or mistyped argument rejects the call
// with a plain text (not a command error) naming the key, the command and the reason, before the body runs.
bool dispatch_command(AppState& state, CommandCall&& call);

// The host's not-found text for a name that is not in the table.
std::string command_not_found_text(std::string_view name);

}  // namespace lumivane::desktop
