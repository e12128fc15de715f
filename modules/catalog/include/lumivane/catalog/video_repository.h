#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/catalog/sqlite.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/video_mark.h"

namespace lumivane::catalog {

// A project body may hold at most this many bytes of text (768 KiB).
inline constexpr std::size_t kMaxProjectBodyBytes = 786'432;

// One `video_projects` row as the project listing reads it; every column kept as stored.
struct VideoProjectRow {
  std::string id;
  std::string session_id;
  std::string name;
  std::string body;
  std::string updated_at;

  friend bool operator==(const VideoProjectRow&, const VideoProjectRow&) = default;
};

// The columns a listing selects for video_project_from_row, in order.
inline constexpr std::string_view kVideoProjectColumns = "id, session_id, name, body, updated_at";

// Maps the five text columns of kVideoProjectColumns; NULL or another storage type fails the row.
SqlResult<VideoProjectRow> video_project_from_row(const SqliteRow& row);

// The marks of one video, by start, equal starts by creation time. An unknown kind reads as FRAME; negative
// times read as 0 (start) or no end.
CatalogResult<std::vector<core::VideoMark>> list_video_marks(CatalogConnection& connection,
                                                             const core::Identifier& asset_id);

// Saves a project: a new row, or name and body of this session's row with the same id. Returns whether a row
// was written: false when the id belongs to a project of another session (nothing changes). A body longer
// than kMaxProjectBodyBytes is refused with Domain InvalidInput "the project is too large"; a body that is
// not exactly one JSON value with MetadataEncode. The body is stored byte for byte.
CatalogResult<bool> upsert_video_project(CatalogConnection& connection, std::string_view project_id,
                                         std::string_view session_id, std::string_view name,
                                         std::string_view body);

}  // namespace lumivane::catalog
