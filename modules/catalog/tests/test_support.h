/*
 * CatalogTest opens a migrated catalogue in a temporary folder before each test. It offers
 * builders that insert catalogues, sessions and assets with fixed defaults, and each builder
 * returns the new row's id as text. The free helpers run SQL against that connection and read
 * single values, recording a test failure whenever the database reports an error. LogCapture
 * narrows the process log capture to the catalogue's trace output.
 */
#pragma once

// Small fixtures shared by the catalogue tests: a freshly migrated catalogue in a temporary folder, row
// builders that write exactly the columns a test cares about, and a capture of the process log.

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/catalog/database.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/log.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/log_capture.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::catalog::testing {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Dereferences the parse result unchecked, so the text must be a valid identifier.
inline core::Identifier id_of(const std::string& text) {
  return *core::parse_identifier(text);
}

// Runs SQL that a test needs to set up rows; fails the test on error.
inline void exec(CatalogConnection& db, const std::string& sql) {
  auto done = db.execute_batch(sql);
  // On failure the ASSERT ends only this helper; the calling test carries on unless it checks for
  // fatal failures.
  ASSERT_TRUE(done) << sqlite_error_text(done.error()) << "\n" << sql;
}

template <class... Args>
void exec_bound(CatalogConnection& db, std::string_view sql, const Args&... args) {
  // Binds args to ?1, ?2, ... in order.
  auto done = db.execute(sql, args...);
  ASSERT_TRUE(done) << sqlite_error_text(done.error()) << "\n" << sql;
}

inline std::int64_t scalar(CatalogConnection& db, std::string_view sql) {
  // Reads column 0 of the first row as an integer; on error the failure is recorded and -1 is
  // returned.
  auto value = db.query_one(sql, [](const SqliteRow& row) { return row.integer(0); });
  EXPECT_TRUE(value) << (value ? "" : sqlite_error_text(value.error()));
  return value ? *value : -1;
}

inline std::optional<std::string> scalar_text(CatalogConnection& db, std::string_view sql) {
  // Yields nullopt both for a NULL value and for a failed query, which also fails the test.
  auto value = db.query_one(sql, [](const SqliteRow& row) { return row.optional_text(0); });
  EXPECT_TRUE(value) << (value ? "" : sqlite_error_text(value.error()));
  return value ? *value : std::nullopt;
}

// A migrated catalogue in its own temporary folder.
class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh catalogue for each test, so no rows carry over between tests.
    auto opened = open_catalog_in(dir_.path());
    ASSERT_TRUE(opened) << catalog_error_text(opened.error());
    db_ = std::move(*opened);
  }

  // The name is the root path as well; passing archived_at marks the catalogue archived.
  std::string add_catalog(const std::string& root, std::optional<std::string> archived_at = std::nullopt,
                          const std::string& created_at = "2024-01-01T00:00:00+00:00") {
    const std::string id = core::identifier_text(core::new_identifier());
    exec_bound(
        db_,
        "INSERT INTO catalogs (id, name, root_path, created_at, archived_at) VALUES (?1, ?2, ?3, ?4, ?5)", id,
        root, root, created_at, archived_at);
    return id;
  }

  // status defaults to "REVIEWING"; the name, timestamps and version texts are fixed.
  std::string add_session(std::optional<std::string> catalog_id, std::optional<std::string> owner,
                          const std::string& status = "REVIEWING") {
    const std::string id = core::identifier_text(core::new_identifier());
    exec_bound(
        db_,
        "INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, pipeline_version, "
        "app_version, owner_id) VALUES (?1, ?2, 'Boda', ?3, '2024-01-01T00:00:00+00:00', "
        "'2024-01-01T00:00:00+00:00', '1', '0.1.1', ?4)",
        id, catalog_id, status, owner);
    return id;
  }

  std::string add_asset(const std::string& catalog_id, const std::string& source_path,
                        const std::string& file_name, const std::string& kind = "IMAGE",
                        std::int64_t byte_size = 1000,
                        const std::string& indexed_at = "2024-01-01T00:00:00+00:00") {
    // content_hash is always 64 'a' characters, so assets never differ by hash.
    const std::string id = core::identifier_text(core::new_identifier());
    exec_bound(db_,
               "INSERT INTO assets (id, catalog_id, source_path, file_name, kind, byte_size, content_hash, "
               "indexed_at) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
               id, catalog_id, source_path, file_name, kind, byte_size, std::string(64, 'a'), indexed_at);
    return id;
  }

  // Declared before db_, so the connection is destroyed first, while the folder still exists.
  TempDir dir_;
  CatalogConnection db_;
};

// Captures every line the process log writes while alive (filter "lumivane_catalog=trace").
class LogCapture : public test_support::LogCapture {
 public:
  // Captures at trace level, for the catalogue's log target only.
  LogCapture() : test_support::LogCapture("lumivane_catalog=trace") {}

  std::vector<std::string> lines_containing(std::string_view text) const { return matching(text); }
};

}  // namespace lumivane::catalog::testing
