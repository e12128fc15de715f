#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace lumivane::catalog {

// The storage class of one column value as SQLite reports it.
enum class SqlValueType { Null, Integer, Real, Text, Blob };

// "NULL", "INTEGER", "REAL", "TEXT", "BLOB".
std::string_view sql_value_type_name(SqlValueType type);

// A failure of the SQL layer: a failing call into SQLite, a column value that cannot be read as the
// requested type or decoded into the requested value, a statement that yields no row where one is
// required, or a database path SQLite cannot be given.
struct SqliteError {
  enum class Kind { Failure, ConversionFailure, InvalidColumnType, NoRows, InvalidPath };

  Kind kind = Kind::Failure;
  int code = 0;  // extended result code (Failure only)
  int column = -1;
  SqlValueType type = SqlValueType::Null;
  std::string message;

  static SqliteError failure(int code, std::string message);
  static SqliteError conversion_failure(int column, SqlValueType type, std::string message);
  static SqliteError invalid_column_type(int column, std::string name, SqlValueType type);
  static SqliteError no_rows();
  static SqliteError invalid_path(std::string message);

  friend bool operator==(const SqliteError&, const SqliteError&) = default;
};

// English text for the log, e.g. "UNIQUE constraint failed: catalogs.root_path (code 2067)" or
// "conversion failure at column 0 (TEXT): catalog id is not a UUID".
std::string sqlite_error_text(const SqliteError& error);

template <class T>
using SqlResult = tl::expected<T, SqliteError>;

// The current row of a statement. Valid only until the statement is stepped, reset or destroyed.
// Reads are strict: a value of another storage class fails with InvalidColumnType, except that a real
// column also accepts an integer.
class SqliteRow {
 public:
  explicit SqliteRow(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int column_count() const;
  SqlValueType type(int column) const;

  SqlResult<std::string> text(int column) const;
  SqlResult<std::optional<std::string>> optional_text(int column) const;
  SqlResult<std::int64_t> integer(int column) const;
  SqlResult<std::optional<std::int64_t>> optional_integer(int column) const;
  SqlResult<double> real(int column) const;

 private:
  SqliteError type_error(int column) const;
  sqlite3_stmt* stmt_;
};

// One prepared statement; finalized when destroyed. Move-only.
class SqliteStatement {
 public:
  SqliteStatement() = default;
  explicit SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  SqliteStatement(SqliteStatement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  ~SqliteStatement();

  // Parameters are numbered from 1. Text is copied by SQLite.
  SqlResult<void> bind(int index, std::string_view value);
  SqlResult<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  SqlResult<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  SqlResult<void> bind(int index, std::int64_t value);
  SqlResult<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  SqlResult<void> bind(int index, double value);
  SqlResult<void> bind(int index, std::nullopt_t);
  template <class T>
  SqlResult<void> bind(int index, const std::optional<T>& value) {
    if (!value) {
      return bind(index, std::nullopt);
    }
    return bind(index, *value);
  }

  // Binds the arguments to ?1, ?2, ... in order.
  template <class... Args>
  SqlResult<void> bind_all(const Args&... args) {
    SqlResult<void> result;
    int index = 1;
    ((result = result ? bind(index++, args) : result), ...);
    return result;
  }

  // True when a row is available, false when the statement has finished.
  SqlResult<bool> step();
  SqlResult<void> reset();
  SqliteRow row() const { return SqliteRow(stmt_); }
  sqlite3_stmt* native_handle() const { return stmt_; }

 private:
  SqliteError last_error(int rc) const;
  sqlite3_stmt* stmt_ = nullptr;
};

// One open SQLite connection; closed when destroyed. Move-only: the handle has exactly one owner.
class SqliteConnection {
 public:
  SqliteConnection() = default;
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  SqliteConnection(SqliteConnection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  SqliteConnection& operator=(SqliteConnection&& other) noexcept;
  ~SqliteConnection();

  // Opens `path` (a plain file name, never a URI) with the given sqlite3_open_v2 flags. A handle that
  // SQLite hands back on failure is closed before the error is returned.
  static SqlResult<SqliteConnection> open(const std::string& path, int flags);

  bool is_open() const { return db_ != nullptr; }
  sqlite3* native_handle() const { return db_; }

  SqlResult<SqliteStatement> prepare(std::string_view sql);

  // Runs fixed SQL text holding one or more statements, with no parameters (migrations, pragmas,
  // transaction control). Rows produced by the statements are discarded.
  SqlResult<void> execute_batch(std::string_view sql);

  // Prepares one statement, binds the arguments to ?1, ?2, ..., runs it to completion and returns the
  // number of rows it changed.
  template <class... Args>
  SqlResult<int> execute(std::string_view sql, const Args&... args) {
    auto stmt = prepare_bound(sql, args...);
    if (!stmt) {
      return tl::make_unexpected(std::move(stmt.error()));
    }
    for (;;) {
      auto stepped = stmt->step();
      if (!stepped) {
        return tl::make_unexpected(std::move(stepped.error()));
      }
      if (!*stepped) {
        break;
      }
    }
    return changes();
  }

  // Runs a query and maps every row with `map` (SqliteRow -> SqlResult<T>). The first failing row fails
  // the whole call.
  template <class Map, class... Args>
  auto query_all(std::string_view sql, Map&& map, const Args&... args)
      -> SqlResult<std::vector<typename std::invoke_result_t<Map&, const SqliteRow&>::value_type>> {
    using T = typename std::invoke_result_t<Map&, const SqliteRow&>::value_type;
    auto stmt = prepare_bound(sql, args...);
    if (!stmt) {
      return tl::make_unexpected(std::move(stmt.error()));
    }
    std::vector<T> out;
    for (;;) {
      auto stepped = stmt->step();
      if (!stepped) {
        return tl::make_unexpected(std::move(stepped.error()));
      }
      if (!*stepped) {
        return out;
      }
      auto value = map(stmt->row());
      if (!value) {
        return tl::make_unexpected(std::move(value.error()));
      }
      out.push_back(std::move(*value));
    }
  }

  // Maps the first row, if any; later rows are not read.
  template <class Map, class... Args>
  auto query_optional(std::string_view sql, Map&& map, const Args&... args)
      -> SqlResult<std::optional<typename std::invoke_result_t<Map&, const SqliteRow&>::value_type>> {
    using T = typename std::invoke_result_t<Map&, const SqliteRow&>::value_type;
    auto stmt = prepare_bound(sql, args...);
    if (!stmt) {
      return tl::make_unexpected(std::move(stmt.error()));
    }
    auto stepped = stmt->step();
    if (!stepped) {
      return tl::make_unexpected(std::move(stepped.error()));
    }
    if (!*stepped) {
      return std::optional<T>();
    }
    auto value = map(stmt->row());
    if (!value) {
      return tl::make_unexpected(std::move(value.error()));
    }
    return std::optional<T>(std::move(*value));
  }

  // Maps the first row; no row is SqliteError::no_rows().
  template <class Map, class... Args>
  auto query_one(std::string_view sql, Map&& map, const Args&... args)
      -> SqlResult<typename std::invoke_result_t<Map&, const SqliteRow&>::value_type> {
    auto found = query_optional(sql, std::forward<Map>(map), args...);
    if (!found) {
      return tl::make_unexpected(std::move(found.error()));
    }
    if (!*found) {
      return tl::make_unexpected(SqliteError::no_rows());
    }
    return std::move(**found);
  }

  int changes() const;

 private:
  template <class... Args>
  SqlResult<SqliteStatement> prepare_bound(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) {
      return stmt;
    }
    if (auto bound = stmt->bind_all(args...); !bound) {
      return tl::make_unexpected(std::move(bound.error()));
    }
    return stmt;
  }

  SqliteError last_error(int rc) const;
  sqlite3* db_ = nullptr;
};

}  // namespace lumivane::catalog
