/*
 * Wraps the SQLite C API in owning types that report every failure as a SqliteError value inside
 * SqlResult instead of a return code. SqliteConnection owns the database handle and prepares
 * statements or runs scripts. SqliteStatement owns one prepared statement, which is bound, stepped
 * and reset in turn, and SqliteRow reads the columns of that statement's current row with strict
 * type checks. sqlite_error_text renders each SqliteError kind as message text.
 */
#include "lumivane/catalog/sqlite.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace lumivane::catalog {

std::string_view sql_value_type_name(SqlValueType type) {
  switch (type) {
    case SqlValueType::Null:
      return "NULL";
    case SqlValueType::Integer:
      return "INTEGER";
    case SqlValueType::Real:
      return "REAL";
    case SqlValueType::Text:
      return "TEXT";
    case SqlValueType::Blob:
      return "BLOB";
  }
  // Reached only for a value outside the enumerators.
  return "NULL";
}

// Each factory fills only the fields its kind uses and leaves the others at their defaults.
SqliteError SqliteError::failure(int code, std::string message) {
  SqliteError e;
  e.kind = Kind::Failure;
  e.code = code;
  e.message = std::move(message);
  return e;
}

SqliteError SqliteError::conversion_failure(int column, SqlValueType type, std::string message) {
  SqliteError e;
  e.kind = Kind::ConversionFailure;
  e.column = column;
  e.type = type;
  e.message = std::move(message);
  return e;
}

SqliteError SqliteError::invalid_column_type(int column, std::string name, SqlValueType type) {
  SqliteError e;
  e.kind = Kind::InvalidColumnType;
  e.column = column;
  e.type = type;
  // The column name is kept in message, and sqlite_error_text prints it in parentheses.
  e.message = std::move(name);
  return e;
}

SqliteError SqliteError::no_rows() {
  SqliteError e;
  e.kind = Kind::NoRows;
  return e;
}

SqliteError SqliteError::invalid_path(std::string message) {
  SqliteError e;
  e.kind = Kind::InvalidPath;
  e.message = std::move(message);
  return e;
}

std::string sqlite_error_text(const SqliteError& error) {
  switch (error.kind) {
    case SqliteError::Kind::Failure:
      return fmt::format("{} (code {})", error.message, error.code);
    case SqliteError::Kind::ConversionFailure:
      return fmt::format("conversion failure at column {} ({}): {}", error.column,
                         sql_value_type_name(error.type), error.message);
    case SqliteError::Kind::InvalidColumnType:
      return fmt::format("invalid column type {} at column {} ({})", sql_value_type_name(error.type),
                         error.column, error.message);
    case SqliteError::Kind::NoRows:
      return "query returned no rows";
    case SqliteError::Kind::InvalidPath:
      return fmt::format("invalid database path: {}", error.message);
  }
  return error.message;
}

// ---- SqliteRow

int SqliteRow::column_count() const {
  return sqlite3_column_count(stmt_);
}

SqlValueType SqliteRow::type(int column) const {
  // SQLite reports the storage class of the current row's value, so the same column can differ
  // from row to row; SQLITE_NULL and any unknown code map to Null.
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return SqlValueType::Integer;
    case SQLITE_FLOAT:
      return SqlValueType::Real;
    case SQLITE_TEXT:
      return SqlValueType::Text;
    case SQLITE_BLOB:
      return SqlValueType::Blob;
    default:
      return SqlValueType::Null;
  }
}

SqliteError SqliteRow::type_error(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return SqliteError::invalid_column_type(column, name ? name : "", type(column));
}

SqlResult<std::string> SqliteRow::text(int column) const {
  // No conversion is attempted: an INTEGER or REAL value read as text is an InvalidColumnType
  // error.
  if (type(column) != SqlValueType::Text) {
    return tl::make_unexpected(type_error(column));
  }
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The byte count is taken after the text pointer, so it gives the length of the UTF-8 form just
  // produced; a null pointer for an empty value becomes an empty string.
  const int size = sqlite3_column_bytes(stmt_, column);
  return std::string(data ? data : "", static_cast<std::size_t>(size));
}

SqlResult<std::optional<std::string>> SqliteRow::optional_text(int column) const {
  if (type(column) == SqlValueType::Null) {
    return std::optional<std::string>();
  }
  // NULL maps to an empty optional, but a non-NULL value of another type is still an error.
  return text(column).map([](std::string s) { return std::optional<std::string>(std::move(s)); });
}

SqlResult<std::int64_t> SqliteRow::integer(int column) const {
  if (type(column) != SqlValueType::Integer) {
    return tl::make_unexpected(type_error(column));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

SqlResult<std::optional<std::int64_t>> SqliteRow::optional_integer(int column) const {
  if (type(column) == SqlValueType::Null) {
    return std::optional<std::int64_t>();
  }
  return integer(column).map([](std::int64_t v) { return std::optional<std::int64_t>(v); });
}

SqlResult<double> SqliteRow::real(int column) const {
  const SqlValueType t = type(column);
  // An INTEGER widens to double, so a stored 3 reads as 3.0 instead of failing.
  if (t == SqlValueType::Integer) {
    return static_cast<double>(sqlite3_column_int64(stmt_, column));
  }
  if (t != SqlValueType::Real) {
    return tl::make_unexpected(type_error(column));
  }
  return sqlite3_column_double(stmt_, column);
}

// ---- SqliteStatement

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    // The statement already held is finalised before the other's is taken over, and the moved-from
    // object is left null so its destructor does nothing.
    if (stmt_) {
      sqlite3_finalize(stmt_);
    }
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

SqliteStatement::~SqliteStatement() {
  if (stmt_) {
    sqlite3_finalize(stmt_);
  }
}

SqliteError SqliteStatement::last_error(int rc) const {
  sqlite3* db = sqlite3_db_handle(stmt_);
  // The connection's extended code and message are preferred over rc, which is used only when
  // there is no connection handle or its code is 0.
  const int code = db ? sqlite3_extended_errcode(db) : rc;
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return SqliteError::failure(code != 0 ? code : rc, msg ? msg : sqlite3_errstr(rc));
}

SqlResult<void> SqliteStatement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string_view only needs to live for this
  // call.
  const int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) {
    return tl::make_unexpected(last_error(rc));
  }
  return {};
}

SqlResult<void> SqliteStatement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value));
  if (rc != SQLITE_OK) {
    return tl::make_unexpected(last_error(rc));
  }
  return {};
}

SqlResult<void> SqliteStatement::bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) {
    return tl::make_unexpected(last_error(rc));
  }
  return {};
}

SqlResult<void> SqliteStatement::bind(int index, std::nullopt_t) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) {
    return tl::make_unexpected(last_error(rc));
  }
  return {};
}

SqlResult<bool> SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  // true means a row is ready to read; false means the statement ran to completion.
  if (rc == SQLITE_ROW) {
    return true;
  }
  if (rc == SQLITE_DONE) {
    return false;
  }
  return tl::make_unexpected(last_error(rc));
}

SqlResult<void> SqliteStatement::reset() {
  // After a failed step, sqlite3_reset reports that step's error again, so a reset that follows a
  // failure also returns an error.
  const int rc = sqlite3_reset(stmt_);
  if (rc != SQLITE_OK) {
    return tl::make_unexpected(last_error(rc));
  }
  return {};
}

// ---- SqliteConnection

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  if (this != &other) {
    if (db_) {
      // sqlite3_close_v2 defers the close while statements remain unfinalised instead of failing.
      sqlite3_close_v2(db_);
    }
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

SqliteConnection::~SqliteConnection() {
  if (db_) {
    sqlite3_close_v2(db_);
  }
}

SqlResult<SqliteConnection> SqliteConnection::open(const std::string& path, int flags) {
  // c_str() would cut the path at an embedded NUL and open a different file, so such paths are
  // refused.
  if (path.find('\0') != std::string::npos) {
    return tl::make_unexpected(SqliteError::invalid_path("the path contains a NUL character"));
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  SqliteConnection conn(db);  // closes a partly opened handle on every return path below
  if (rc != SQLITE_OK) {
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return tl::make_unexpected(SqliteError::failure(code, msg ? msg : sqlite3_errstr(rc)));
  }
  // From here on, codes returned by calls on this handle are extended result codes.
  sqlite3_extended_result_codes(db, 1);
  return conn;
}

SqliteError SqliteConnection::last_error(int rc) const {
  if (!db_) {
    return SqliteError::failure(rc, sqlite3_errstr(rc));
  }
  return SqliteError::failure(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

SqlResult<SqliteStatement> SqliteConnection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The view is passed with its length, so sql need not be NUL-terminated.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) {
      sqlite3_finalize(stmt);
    }
    return tl::make_unexpected(last_error(rc));
  }
  return SqliteStatement(stmt);
}

SqlResult<void> SqliteConnection::execute_batch(std::string_view sql) {
  const char* cursor = sql.data();
  const char* end = sql.data() + sql.size();
  while (cursor < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // Each pass prepares one statement, and tail points just past it; for example, "BEGIN; INSERT
    // ...;" takes two passes.
    const int rc = sqlite3_prepare_v2(db_, cursor, static_cast<int>(end - cursor), &raw, &tail);
    if (rc != SQLITE_OK) {
      if (raw) {
        sqlite3_finalize(raw);
      }
      return tl::make_unexpected(last_error(rc));
    }
    cursor = tail ? tail : end;
    if (!raw) {
      continue;  // white space or a comment
    }
    SqliteStatement stmt(raw);
    // Rows returned by a statement are stepped through and dropped; a failure stops the batch and
    // leaves the earlier statements already executed.
    for (;;) {
      auto stepped = stmt.step();
      if (!stepped) {
        return tl::make_unexpected(std::move(stepped.error()));
      }
      if (!*stepped) {
        break;
      }
    }
  }
  return {};
}

int SqliteConnection::changes() const {
  // Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
  return sqlite3_changes(db_);
}

}  // namespace lumivane::catalog
