/*
 * Implements the get, delete, list and save commands for video projects, plus name cleaning and IO
 * error mapping used by the auto-create command. Each command checks cheap arguments on the
 * calling side and answers refusals at once through answer_now. It then passes a lambda to
 * with_owner_catalog, which reads the signed-in owner and runs the lambda on the blocking pool
 * inside with_catalog. A project is reachable only through its session: owned_project or
 * load_owned_session must accept the session for that owner. Shared arguments travel as
 * shared_ptr<const string>, so copying a lambda never copies a large body.
 */
#include "lumivane/desktop/project_commands.h"

#include <utility>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/catalog/video_repository.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/io_error_kind.h"
#include "lumivane/core/log.h"
#include "lumivane/core/utf8.h"
#include "lumivane/desktop/command_helpers.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/media/project_document.h"
#include "lumivane/media/project_timing.h"

namespace lumivane::desktop {
namespace {

using core::IpcErrorCode;
using nlohmann::ordered_json;
using Owner = std::optional<std::string>;

// Counted in kept characters (code points or replacement marks), not bytes.
constexpr std::size_t kNameLimit = 80;
// 32 MiB (32 × 1024 × 1024 bytes) cap on the saved project text.
constexpr std::size_t kMaxProjectTextBytes = 33'554'432;
constexpr std::string_view kNotFound = "Ese proyecto no existe.";
constexpr std::string_view kBadSessionId = "Ese identificador de proyecto no es válido.";
constexpr std::string_view kUnavailable = "Ese proyecto no está disponible.";

tl::unexpected<core::IpcError> refuse(std::string_view message) {
  return tl::unexpected(core::command_error(IpcErrorCode::InvalidInput, message));
}

tl::unexpected<core::IpcError> catalog_failed(catalog::CatalogError error) {
  return tl::unexpected(catalog::catalog_error_to_ipc(std::move(error)));
}

// The row of `id` when its session belongs to the owner.
tl::expected<catalog::VideoProjectRow, core::IpcError> owned_project(catalog::CatalogConnection& connection,
                                                                     const std::string& id,
                                                                     const Owner& owner) {
  auto row = connection.query_optional(
      "SELECT " + std::string(catalog::kVideoProjectColumns) + " FROM video_projects WHERE id = ?1",
      catalog::video_project_from_row, id);
  if (!row) return catalog_failed(std::move(row.error()));
  // No row with this id at all.
  if (!*row) return refuse(kNotFound);
  auto session_id = core::parse_identifier((*row)->session_id);
  // The stored session id of the row does not parse.
  if (!session_id) return refuse(kBadSessionId);
  auto session = catalog::session_for_owner(connection, *session_id, owner);
  if (!session) return catalog_failed(std::move(session.error()));
  // The session exists but not for this owner; this answers "not available" rather than "not
  // found".
  if (!*session) return refuse(kUnavailable);
  return std::move(**row);
}

// Takes its strings by value so callers can move them straight into the JSON.
ordered_json project_doc(std::string id, std::string name, std::string session_id, std::string body) {
  ordered_json out = ordered_json::object();
  out["id"] = std::move(id);
  out["name"] = std::move(name);
  out["sessionId"] = std::move(session_id);
  out["json"] = std::move(body);
  return out;
}

// Takes the row as mutable because its strings are moved out. A body that fails to parse still
// gets listed, with duration 0 and 0 clips, instead of failing the whole list.
ordered_json project_summary(catalog::VideoProjectRow& row) {
  std::uint64_t duration = 0;
  std::uint32_t clips = 0;
  if (auto project = media::read_project_json(row.body)) {
    duration = media::project_duration_ms(project->tracks);
    clips = media::project_clip_count(project->tracks);
  }
  ordered_json out = ordered_json::object();
  out["id"] = std::move(row.id);
  out["name"] = std::move(row.name);
  out["sessionId"] = std::move(row.session_id);
  out["durationMs"] = duration;
  out["clips"] = clips;
  out["updatedAt"] = std::move(row.updated_at);
  return out;
}

// A refusal of check_track_limits as a sentence: capital first letter, final full stop.
std::string as_sentence(std::string_view text) {
  std::string out(text);
  // Only an ASCII lowercase first byte is raised, and a full stop is always appended, e.g. "too
  // many tracks" becomes "Too many tracks.".
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  out += '.';
  return out;
}

// Reads the owner, then runs `work(owner)` on the pool for blocking work under the catalog lock.
template <typename Work>
Task<void> with_owner_catalog(std::shared_ptr<AppState> state, CommandCall call, Work work) {
  // The owner is read before any work is queued, so a signed-out call is answered without touching
  // the pool.
  auto owner = signed_in_owner_id(*state);
  if (!owner) {
    answer(call.responder, tl::unexpected(std::move(owner.error())));
    co_return;
  }
  // `bound` owns the work and the owner by value. The inner lambda can capture them by reference
  // because with_catalog runs it before `bound` returns.
  auto bound = [catalog = state->catalog, work = std::move(work),
                owner = std::move(*owner)]() -> CommandResult {
    return with_catalog(catalog,
                        [&](catalog::CatalogConnection& connection) { return work(connection, owner); });
  };
  auto result = co_await run_blocking(call.name, std::move(bound));
  answer(call.responder, std::move(result));
}

// Answers a refusal found before any work starts.
Task<void> answer_now(CommandCall call, core::IpcError error) {
  // Written as a coroutine so command functions that are not coroutines can return its Task
  // directly after an early refusal.
  answer(call.responder, tl::unexpected(std::move(error)));
  co_return;
}

std::shared_ptr<const std::string> text_argument(const CommandCall& call, const char* key) {
  // Throws if the key is missing or not a string; the shared copy makes capturing it in a lambda
  // cheap.
  return std::make_shared<const std::string>(call.args.at(key).get_ref<const std::string&>());
}

}  // namespace

// Walks the text one UTF-8 sequence at a time. An invalid sequence becomes the replacement
// character U+FFFD and counts as one. C0 controls (up to 0x1F) and DEL or C1 controls (0x7F to
// 0x9F) are dropped and not counted. The walk stops once 80 characters are kept; then white space
// is trimmed. For example, "\tFiesta\n" becomes "Fiesta".
std::string clean_project_name(std::string_view text) {
  std::string kept;
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size() && count < kNameLimit;) {
    const auto step = core::utf8_step(text, pos);
    if (!step.valid) {
      kept += "\xEF\xBF\xBD";
      ++count;
      pos += step.length;
      continue;
    }
    const auto [c, length] = core::decode_utf8_at(text, pos);
    if (!(c <= 0x1F || (c >= 0x7F && c <= 0x9F))) {
      kept.append(text.substr(pos, length));
      ++count;
    }
    pos += length;
  }
  // Trimming happens after the cut, so leading spaces use up part of the limit and the result can
  // be shorter than 80.
  std::string name(core::trim_white_space(kept));
  // A name that is empty after cleaning, such as one made only of controls, gets a fixed default.
  if (name.empty()) return "Proyecto sin nombre";
  return name;
}

core::IpcError project_io_error(std::string_view kind) {
  // The error kind goes only to the log; the caller receives the generic LocalResource error.
  LV_LOG_ERROR("lumivane::project_commands", "project io failed", {"kind", kind});
  return core::command_error_default(IpcErrorCode::LocalResource);
}

core::IpcError project_io_error(const std::error_code& error) {
  // Maps the error code to its kind text, then logs and answers like the overload above.
  return project_io_error(core::io_error_kind(error));
}

Task<void> project_get_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto work = [id = text_argument(call, "id")](catalog::CatalogConnection& connection,
                                               const Owner& owner) -> CommandResult {
    // Get answers the full stored body along with the project's id, name and session id.
    auto row = owned_project(connection, *id, owner);
    if (!row) return tl::unexpected(std::move(row.error()));
    return project_doc(std::move(row->id), std::move(row->name), std::move(row->session_id),
                       std::move(row->body));
  };
  return with_owner_catalog(std::move(state), std::move(call), std::move(work));
}

Task<void> project_delete_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto work = [id = text_argument(call, "id")](catalog::CatalogConnection& connection,
                                               const Owner& owner) -> CommandResult {
    // Ownership is checked first, so an id belonging to another owner's session is refused and
    // nothing is deleted.
    auto row = owned_project(connection, *id, owner);
    if (!row) return tl::unexpected(std::move(row.error()));
    auto deleted = connection.execute("DELETE FROM video_projects WHERE id = ?1", *id);
    if (!deleted) return catalog_failed(std::move(deleted.error()));
    return ordered_json();
  };
  return with_owner_catalog(std::move(state), std::move(call), std::move(work));
}

// The session id is parsed before any owner or catalog work, so a malformed id is answered at
// once.
Task<void> project_list_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto session_id = catalog::parse_session_id(call.args.at("sessionId").get_ref<const std::string&>());
  if (!session_id) {
    return answer_now(std::move(call), std::move(session_id.error()));
  }
  auto work = [session_id = *session_id](catalog::CatalogConnection& connection,
                                         const Owner& owner) -> CommandResult {
    // Only a session the caller owns can be listed.
    auto session = catalog::load_owned_session(connection, session_id, owner);
    if (!session) return tl::unexpected(std::move(session.error()));
    // Every row is read before any body is parsed, so a failing query answers no partial list.
    auto rows =
        connection.query_all("SELECT " + std::string(catalog::kVideoProjectColumns) +
                                 " FROM video_projects WHERE session_id = ?1 ORDER BY updated_at DESC",
                             catalog::video_project_from_row, core::identifier_text(session->id));
    if (!rows) return catalog_failed(std::move(rows.error()));
    ordered_json out = ordered_json::array();
    // Rows arrive newest first by updated_at, and each becomes a summary without its body.
    for (auto& row : *rows) out.push_back(project_summary(row));
    return out;
  };
  return with_owner_catalog(std::move(state), std::move(call), std::move(work));
}

// Refusals come in a fixed order (format, then size, then track limits), and the first one that
// fails picks the message.
Task<void> project_save_command(std::shared_ptr<AppState> state, CommandCall call) {
  auto session_id = catalog::parse_session_id(call.args.at("sessionId").get_ref<const std::string&>());
  if (!session_id) {
    return answer_now(std::move(call), std::move(session_id.error()));
  }
  auto body = text_argument(call, "json");
  auto project = media::read_project_json(*body);
  if (!project) {
    LV_LOG_DEBUG("lumivane::project_commands", "project text refused", {"error", project.error().message});
    // value() unwraps the IpcError from the unexpected that refuse returns.
    return answer_now(std::move(call), refuse("El proyecto no tiene un formato válido.").value());
  }
  if (body->size() > kMaxProjectTextBytes) {
    return answer_now(std::move(call), refuse("El proyecto es demasiado grande.").value());
  }
  if (auto refusal = media::check_track_limits(project->tracks)) {
    return answer_now(std::move(call), refuse(as_sentence(*refusal)).value());
  }
  // An absent or non-string id means a new project. The temporary built by the conditional lives
  // as long as this reference.
  const auto& id_arg = call.args.contains("id") ? call.args.at("id") : ordered_json();
  auto given_id =
      id_arg.is_string() ? std::make_shared<const std::string>(id_arg.get<std::string>()) : nullptr;
  auto name = text_argument(call, "name");
  auto work = [session_id = *session_id, given_id, name, body](catalog::CatalogConnection& connection,
                                                               const Owner& owner) -> CommandResult {
    auto session = catalog::load_owned_session(connection, session_id, owner);
    if (!session) return tl::unexpected(std::move(session.error()));
    std::string id;
    if (given_id) {
      // A given id must parse as an identifier before it is stored.
      if (!core::parse_identifier(*given_id)) return refuse("Ese proyecto no es válido.");
      id = *given_id;
    } else {
      // Without a given id, the project gets a fresh identifier.
      id = core::identifier_text(core::new_identifier());
    }
    auto stored = catalog::upsert_video_project(connection, id, core::identifier_text(session->id),
                                                clean_project_name(*name), *body);
    if (!stored) return catalog_failed(std::move(stored.error()));
    // The id belongs to a project of another session: nothing was written, so this is no success.
    if (!*stored) return refuse(kUnavailable);
    // The answer is the project id, given or new, as a JSON string.
    return ordered_json(id);
  };
  return with_owner_catalog(std::move(state), std::move(call), std::move(work));
}

}  // namespace lumivane::desktop
