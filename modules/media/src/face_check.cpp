/*
 * Reports whether face detection can run at all, by trying it on a flat 64x64 mid-grey picture.
 */
#include "lumivane/media/face_check.h"

#include <cstdint>
#include <vector>

#include "lumivane/media/face_detector.h"

namespace lumivane::media {

bool face_detector_available() {
  const std::vector<std::uint8_t> grey(64 * 64, 128);
  return detect_faces(grey, 64, 64).has_value();
}

}  // namespace lumivane::media
