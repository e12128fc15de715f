#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/catalog/assets_repository.h"
#include "lumivane/catalog/catalog_error.h"
#include "lumivane/catalog/database.h"
#include "lumivane/catalog/sqlite.h"
#include "lumivane/core/identifier.h"
#include "lumivane/core/video_mark.h"
#include "lumivane/core/video_mark_kind.h"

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

// A session lists at most this many videos.
inline constexpr std::uint32_t kSessionVideoLimit = 2000;

// The videos of a session: VIDEO assets of its catalogue not removed from the session, most recently indexed
// first, equal times by file name (byte order), at most `limit`. Kinds and removals are filtered before the
// limit, so newer photos never push a video out of the list.
CatalogResult<std::vector<AssetRecord>> list_session_videos(CatalogConnection& connection,
                                                            const core::Identifier& session_id,
                                                            const core::Identifier& catalog_id,
                                                            std::uint32_t limit);

// A video holds at most this many marks; a label at most this many characters.
inline constexpr std::int64_t kMaxMarksPerVideo = 500;
inline constexpr std::size_t kMaxMarkLabelChars = 120;

// A new mark of the video. A RANGE needs an end after its start (else Domain "a range must end after it
// starts"); a FRAME drops any end. A video with kMaxMarksPerVideo marks refuses more (Domain "this video has
// too many marks"). The label is trimmed of Unicode white space and cut to kMaxMarkLabelChars characters.
// Times above the largest signed 64-bit value are stored as that value. The caller holds the catalog lock
// across the call, so the count and the insert cannot interleave with another addition.
CatalogResult<core::VideoMark> add_video_mark(CatalogConnection& connection, const core::Identifier& asset_id,
                                              core::VideoMarkKind kind, std::uint64_t start_ms,
                                              std::optional<std::uint64_t> end_ms, std::string_view label);

// Removes the mark `mark_id` (compared as given) of this video; false when none matched.
CatalogResult<bool> remove_video_mark(CatalogConnection& connection, const core::Identifier& asset_id,
                                      std::string_view mark_id);

// `label` as a mark stores it: trimmed of Unicode white space, then its first kMaxMarkLabelChars characters.
// Ill-formed UTF-8 is replaced by U+FFFD first.
std::string clean_mark_label(std::string_view label);

// Saves a project: a new row, or name and body of this session's row with the same id. Returns whether a row
// was written: false when the id belongs to a project of another session (nothing changes). A body longer
// than kMaxProjectBodyBytes is refused with Domain InvalidInput "the project is too large"; a body that is
// not exactly one JSON value with MetadataEncode. The body is stored byte for byte.
CatalogResult<bool> upsert_video_project(CatalogConnection& connection, std::string_view project_id,
                                         std::string_view session_id, std::string_view name,
                                         std::string_view body);

}  // namespace lumivane::catalog
