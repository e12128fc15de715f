#pragma once

namespace lumivane::media {

// Whether the face detector can run here: it is asked about a plain 64x64 mid-grey picture; finding no face
// still counts as available.
bool face_detector_available();

}  // namespace lumivane::media
