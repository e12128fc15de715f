/*
 * Extends StateFixture with helpers for session tests. sql() and scalar() run statements on the
 * catalogue connection while holding its lock. The add_* helpers seed rows of a fixed shape, with
 * kStamp as every timestamp. sign_in and sign_out overwrite the shared auth session. value() and
 * rejection() wrap call() so that a resolved or rejected answer is itself an expectation. Tests
 * seed with add_*, act through value()/rejection(), and check rows with scalar().
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dispatch_fixture.h"
#include "lumivane/core/json_writer.h"

namespace lumivane::desktop::testing {

// A running command layer with helpers to seed catalogues, sessions and photos by SQL.
class SessionFixture : public StateFixture {
 protected:
  // Every seeded timestamp is this value, so a test can tell whether a command touched a timestamp
  // by comparing against it.
  static constexpr const char* kStamp = "2026-01-01T00:00:00+00:00";

  // Runs one statement with text parameters (?1, ?2, ...); nothing means NULL.
  void sql(const std::string& statement, const std::vector<std::optional<std::string>>& args = {}) {
    // A failing ASSERT here only returns from this helper; GoogleTest records the failure and the
    // test body carries on.
    auto connection = state_->catalog->lock();
    ASSERT_TRUE(connection.has_value());
    auto stmt = (*connection)->prepare(statement);
    ASSERT_TRUE(stmt.has_value()) << statement;
    // args[0] binds to ?1; an empty optional binds NULL.
    for (std::size_t i = 0; i < args.size(); ++i) {
      ASSERT_TRUE(stmt->bind(static_cast<int>(i + 1), args[i]).has_value());
    }
    // Steps until step reports no further row, so a statement that yields rows still runs to
    // completion.
    while (true) {
      auto stepped = stmt->step();
      ASSERT_TRUE(stepped.has_value()) << statement;
      if (!*stepped) break;
    }
  }

  // The first column of the first row as text (NULL reads as "null").
  std::string scalar(const std::string& statement, const std::vector<std::optional<std::string>>& args = {}) {
    auto connection = state_->catalog->lock();
    auto stmt = (*connection)->prepare(statement);
    EXPECT_TRUE(stmt.has_value()) << statement;
    // Returns "" when the statement could not be prepared, and "<no row>" when stepping failed or
    // gave no row.
    if (!stmt) return "";
    for (std::size_t i = 0; i < args.size(); ++i) (void)stmt->bind(static_cast<int>(i + 1), args[i]);
    auto stepped = stmt->step();
    if (!stepped || !*stepped) return "<no row>";
    const auto row = stmt->row();
    if (row.type(0) == catalog::SqlValueType::Null) return "null";
    // Integers come back as decimal text; any non-integer, non-null value that has no text form
    // reads "<not text>".
    if (row.type(0) == catalog::SqlValueType::Integer) return std::to_string(*row.integer(0));
    auto text = row.text(0);
    return text ? *text : "<not text>";
  }

  // The catalogue's name is its id and its root path is "/c/" plus the id; archived sets
  // archived_at to kStamp, otherwise NULL.
  void add_catalog(const std::string& id, bool archived = false) {
    sql("INSERT INTO catalogs (id, name, root_path, created_at, archived_at) VALUES (?1, ?1, '/c/' || ?1, "
        "?2, "
        "?3)",
        {id, kStamp, archived ? std::optional<std::string>(kStamp) : std::nullopt});
  }

  // Every seeded session is a DRAFT named "p". updated_at is a parameter so tests can control list
  // order.
  void add_session(const std::string& id, const std::optional<std::string>& catalog,
                   const std::optional<std::string>& owner, const std::string& updated_at = kStamp) {
    sql("INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, pipeline_version, "
        "app_version, owner_id) VALUES (?1, ?2, 'p', 'DRAFT', ?3, ?4, '1', '0.1.1', ?5)",
        {id, catalog, kStamp, updated_at, owner});
  }

  void add_asset(const std::string& id, const std::string& catalog, const std::string& path,
                 const std::string& kind = "IMAGE") {
    // The file name is whatever follows the last '/'. With no '/', rfind gives npos and npos + 1
    // wraps to 0, so the whole path is used.
    const std::string name = path.substr(path.rfind('/') + 1);
    // Every seeded asset gets the same 64-character content hash, so seeded assets look like
    // identical copies unless a test changes content_hash.
    sql("INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
        "indexed_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 10, ?6, ?7)",
        {id, catalog, path, name, kind, std::string(64, 'a'), kStamp});
  }

  // Replaces the auth session with one carrying only the subject; every other field is
  // default-built.
  void sign_in(const std::string& subject) {
    auto session = state_->session->write();
    **session = AuthSession{{}, {}, AuthUser{subject, {}, {}, {}}, {}};
  }
  void sign_out() {
    auto session = state_->session->write();
    **session = std::nullopt;
  }

  // The resolved value of a call (a failed expectation when it was rejected).
  nlohmann::ordered_json value(const std::string& command,
                               nlohmann::ordered_json args = nlohmann::ordered_json::object()) {
    // Records a failure when there is no answer or it was rejected, yet still returns the value,
    // or null JSON when there is no answer.
    auto answer = call(command, std::move(args));
    EXPECT_TRUE(answer && answer->resolved)
        << command << ": " << (answer ? core::write_json(answer->value) : "");
    return answer ? answer->value : nlohmann::ordered_json();
  }

  // The rejection of a call as compact JSON ("" when it was resolved).
  std::string rejection(const std::string& command, nlohmann::ordered_json args) {
    // Returns "" both when the call resolved and when there was no answer, after recording the
    // failed expectation.
    auto answer = call(command, std::move(args));
    EXPECT_TRUE(answer && !answer->resolved) << command;
    return answer && !answer->resolved ? core::write_json(answer->value) : "";
  }
};

// Expected rejection texts, compared as compact JSON.
inline const std::string kProjectUnavailable =
    R"({"code":"INVALID_INPUT","message":"Ese proyecto no está disponible."})";
inline const std::string kAssetUnavailable =
    R"({"code":"INVALID_INPUT","message":"Ese archivo no está disponible."})";

}  // namespace lumivane::desktop::testing
