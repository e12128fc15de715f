#pragma once

#include <vector>

#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/core/curation.h"

namespace lumivane::catalog {

// What curation reads of each session asset row, in row order.
std::vector<core::CurationPhoto> curation_photos(const std::vector<SessionAssetRow>& rows);

// curate_photos over the session asset rows, for every caller that reads them from the catalogue.
core::CurationReport curate_session_rows(const std::vector<SessionAssetRow>& rows);

}  // namespace lumivane::catalog
