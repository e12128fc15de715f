#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lumivane/core/measurement.h"
#include "lumivane/media/face_detector.h"

namespace lumivane::media {

// Whether eyes are checked only on faces sharp enough to judge them (the analysis run) or on every face large
// enough (the finalist measurement).
enum class EyeCheck { SharpFacesOnly, AllFaces };

// Faces under this sharpness are not checked for eyes with EyeCheck::SharpFacesOnly.
inline constexpr double kEyeCheckMinSharpness = 0.17;

// Position, eye-band sharpness, brightness and eye openness of each box, in the boxes' order. Rectangles that
// reach outside the image are measured on their part inside it.
std::vector<core::Face> measure_faces(std::span<const std::uint8_t> grey, std::uint32_t width,
                                      std::uint32_t height, std::span<const FaceBox> boxes, EyeCheck check);

// detect_faces followed by measure_faces; no result exactly when detect_faces gives none.
std::optional<std::vector<core::Face>> score_faces(std::span<const std::uint8_t> grey, std::uint32_t width,
                                                   std::uint32_t height, EyeCheck check);

// The eye-openness score of one face box, 0..1 (what measure_faces stores as eyes_open when it checks the
// eyes).
double eye_openness(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height,
                    const FaceBox& box);

}  // namespace lumivane::media
