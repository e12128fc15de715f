#pragma once

// Small helpers shared by the repository sources (not installed).

#include <cstdint>
#include <utility>

#include <tl/expected.hpp>

#include "lumivane/catalog/catalog_error.h"

namespace lumivane::catalog {

// Turns a failure of the SQL layer (or any catalogue error) into the unexpected value of a CatalogResult.
inline tl::unexpected<CatalogError> fail(SqliteError error) {
  return tl::make_unexpected(CatalogError(std::move(error)));
}
inline tl::unexpected<CatalogError> fail(CatalogError error) {
  return tl::make_unexpected(std::move(error));
}

// Stored counts and sizes are unsigned: a negative value reads as 0.
inline std::uint64_t unsigned_or_zero(std::int64_t value) {
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace lumivane::catalog

// Inside a function returning SqlResult<...>: declares `name` from a SqlResult expression or returns its
// error.
#define SQL_TRY_ASSIGN(name, expr)                                \
  auto name##_result = (expr);                                    \
  if (!name##_result) {                                           \
    return tl::make_unexpected(std::move(name##_result.error())); \
  }                                                               \
  auto name = std::move(*name##_result)
