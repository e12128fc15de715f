#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lumivane/core/measurement.h"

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

}  // namespace lumivane::media
