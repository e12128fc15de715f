#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lumivane/core/asset_kind.h"
#include "lumivane/core/measurement.h"
#include "lumivane/core/photo_measurement.h"

// The loupe-level measures of one photo that come from its pixels alone (faces and eyes come from the face
// module). Each takes an 8-bit image as rows top to bottom without padding: grey images one byte a pixel,
// RGB images three. All are pure and return fractions in 0..1.
namespace lumivane::media {

// A measured eye openness below this counts as closed eyes.
inline constexpr double kEyesClosedBelow = 0.15;

// How much of the frame's detail runs in one direction only: 0 for an image without edges or smaller than
// 8 pixels on a side, 1 for streaks along one direction.
double motion_blur(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height);

// Sensor grain, from the quieter blocks of the image (so edges do not count as grain): 0 below about 1.2
// grey levels of noise, 1 from about 5.2; 0 for images smaller than 32 pixels on a side.
double noise_level(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height);

// Strength of a colour cast over the mid-tones (every third pixel); 0 when no pixel is a mid-tone.
double color_cast(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height);

// Whether a face of some size (at least 6 % of the frame high) touches an edge of the frame.
bool face_cut(const std::vector<core::Face>& faces);

// Faces whose eyes were measured, and those among them with closed eyes.
struct EyeCounts {
  std::uint32_t checked = 0;
  std::uint32_t closed = 0;
};
EyeCounts count_eyes(const std::vector<core::Face>& faces);

// Sharpness of the sharpest cell of a 6 x 6 grid over the grey image, 0..1.
double peak_sharpness(std::span<const std::uint8_t> grey, std::uint32_t width, std::uint32_t height);

// The whole loupe detail of a photo from its loupe picture as 8-bit RGB: faces and eyes, the edge test,
// motion blur, noise, colour cast and the sharpest cell.
core::Detail measure_detail(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height);

// The detail of a photo whose loupe picture could not be had: nothing measured, the peak taken from the
// grid sharpness.
core::Detail fallback_detail(double grid_sharpness);

// The file behind one photo, as the catalogue knows it.
struct PhotoSource {
  std::string content_hash;
  std::filesystem::path path;
  core::AssetKind kind = core::AssetKind::Image;
  std::optional<std::uint16_t> orientation;
};

// Measures one photo on its two cached previews (made from one decode when neither is cached): the signals on
// the grid preview, the detail on the loupe preview. Nothing when the grid preview cannot be had or decoded
// or is too small; a loupe that cannot be had gives the fallback detail. Takes no lock and touches no
// database.
std::optional<core::PhotoMeasurement> measure_photo(const std::filesystem::path& preview_root,
                                                    const PhotoSource& source);

}  // namespace lumivane::media
