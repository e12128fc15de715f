#pragma once

#include <optional>
#include <string>

#include "lumivane/core/identifier.h"
#include "lumivane/core/session_status.h"

namespace lumivane::core {

// One shoot (a "proyecto" in the interface): one row of the `sessions` table, fields in column order.
struct Session {
  Identifier id;
  std::optional<Identifier> catalog_id;  // none until a folder is linked
  std::string name;
  SessionStatus status = SessionStatus::Draft;
  std::string created_at;  // RFC 3339
  std::string updated_at;  // RFC 3339
  std::string pipeline_version;
  std::string app_version;
  std::optional<std::string> owner_id;  // the signed-in owner's subject; none for the local workspace

  friend bool operator==(const Session&, const Session&) = default;
};

}  // namespace lumivane::core
