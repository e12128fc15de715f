/*
 * Stores one JSON edit document per asset. Reads return the raw text. Writes either delete the
 * edit when no params are given, or validate the text and then upsert it. Validation checks size
 * before parsing, then parses without keeping a tree, only to reject malformed JSON or nesting at
 * or beyond kMaxEditDepth. Each kind of rejection maps to its own CatalogError alternative.
 */
#include "lumivane/catalog/edit_repository.h"

#include <nlohmann/json.hpp>

#include "lumivane/core/timestamp.h"
#include "sql_result.h"

namespace lumivane::catalog {

namespace {

// Empty when `text` is one JSON value within the depth limit; the reader's complaint otherwise.
std::optional<std::string> json_problem(std::string_view text) {
  try {
    bool too_deep = false;
    // The callback runs for each parse event with the current depth. Any object or array that
    // opens at depth kMaxEditDepth or deeper sets the flag, and parsing carries on to the end, so
    // malformed JSON is still reported by the parser's exception.
    const auto check_depth = [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
      if ((event == nlohmann::json::parse_event_t::object_start ||
           event == nlohmann::json::parse_event_t::array_start) &&
          static_cast<std::size_t>(depth) >= kMaxEditDepth) {
        too_deep = true;
      }
      // Nothing is kept: only the shape is judged.
      return false;
    };
    const auto parsed = nlohmann::json::parse(text.begin(), text.end(), check_depth);
    (void)parsed;
    if (too_deep) return "the edit nests deeper than " + std::to_string(kMaxEditDepth) + " levels";
    return std::nullopt;
  } catch (const std::exception& e) {
    // The parser's exception text is returned as the problem, for example for a syntax error or
    // for trailing content after the value.
    return std::string(e.what());
  }
}

}  // namespace

CatalogResult<std::optional<std::string>> stored_edit(CatalogConnection& connection,
                                                      const core::Identifier& asset_id) {
  // An asset with no saved edit gives an empty optional, not an error.
  auto found = connection.query_optional(
      "SELECT params FROM asset_edits WHERE asset_id = ?1", [](const SqliteRow& row) { return row.text(0); },
      core::identifier_text(asset_id));
  if (!found) {
    return fail(found.error());
  }
  return std::move(*found);
}

CatalogResult<void> save_edit(CatalogConnection& connection, const core::Identifier& asset_id,
                              const std::optional<std::string>& params) {
  const std::string id_text = core::identifier_text(asset_id);
  if (!params) {
    auto removed = connection.execute("DELETE FROM asset_edits WHERE asset_id = ?1", id_text);
    if (!removed) return fail(removed.error());
    return {};
  }
  // The size limit is checked before parsing, so oversized text is never parsed at all.
  if (params->size() > kMaxEditBytes) {
    return fail(CatalogError(core::CoreError{core::CoreErrorKind::InvalidInput, "the edit is too large"}));
  }
  if (auto problem = json_problem(*params)) {
    return fail(CatalogError(MetadataEncode{std::move(*problem)}));
  }
  // The upsert keeps at most one edit per asset and replaces both params and updated_at on
  // conflict.
  auto saved = connection.execute(
      "INSERT INTO asset_edits (asset_id, params, updated_at) VALUES (?1, ?2, ?3)\n"
      "ON CONFLICT (asset_id) DO UPDATE SET params = excluded.params, updated_at = excluded.updated_at",
      id_text, *params, core::rfc3339_text(core::now_utc()));
  if (!saved) return fail(saved.error());
  return {};
}

}  // namespace lumivane::catalog
