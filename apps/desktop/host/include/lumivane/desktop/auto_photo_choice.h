#pragma once

#include <vector>

#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/core/bucket.h"
#include "lumivane/core/identifier.h"
#include "lumivane/media/autocut.h"

namespace lumivane::desktop {

// Where curation put one photo.
struct CuratedBucket {
  core::Identifier asset_id;
  core::Bucket bucket;
};

// The photos of an automatic video: stills curated GOOD that the user did not reject (a photo accepted by
// the user but curated as a repeat or a problem stays out), by capture time as text (untimed first), then
// by file name byte by byte.
std::vector<media::AutoPhoto> choose_auto_photos(const std::vector<catalog::SessionAssetRow>& rows,
                                                 const std::vector<CuratedBucket>& curated);

}  // namespace lumivane::desktop
