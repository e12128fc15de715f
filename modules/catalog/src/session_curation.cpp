/*
 * Adapts session asset rows into the photos that core curation takes and then runs curation on
 * them. Each photo gets the id, name and hash, a capture time only when the asset has still
 * metadata, and a score only when the asset was scored.
 */
#include "lumivane/catalog/session_curation.h"

namespace lumivane::catalog {

std::vector<core::CurationPhoto> curation_photos(const std::vector<SessionAssetRow>& rows) {
  std::vector<core::CurationPhoto> out;
  out.reserve(rows.size());
  for (const SessionAssetRow& row : rows) {
    core::CurationPhoto p;
    p.asset_id = row.asset.id;
    p.file_name = row.asset.file_name;
    p.content_hash = row.asset.content_hash;
    if (row.asset.still) p.captured_at = row.asset.still->captured_at;
    p.signals = row.signals;
    if (row.score) p.score = row.score->value;
    out.push_back(std::move(p));
  }
  return out;
}

core::CurationReport curate_session_rows(const std::vector<SessionAssetRow>& rows) {
  return core::curate_photos(curation_photos(rows));
}

}  // namespace lumivane::catalog
