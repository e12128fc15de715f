#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace lumivane::media {

// A detected face in pixels of the image given to the detector.
struct FaceBox {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const FaceBox&, const FaceBox&) = default;
};

// The frontal-face cascade that detect_faces uses.
const std::filesystem::path& default_face_cascade();

// Faces in a grey image (see image_signals.h), in the order the detector reports them; boxes are never
// scaled, filtered or reordered. No result when a side is under 24 pixels or does not fit a signed 32-bit
// integer, the buffer is short, the cascade cannot be loaded, or the detector fails; an empty list means it
// ran and found nothing. Safe to call from any thread: each thread keeps its own loaded cascade.
std::optional<std::vector<FaceBox>> detect_faces(std::span<const std::uint8_t> grey, std::uint32_t width,
                                                 std::uint32_t height);

// detect_faces with another cascade file (a missing or unreadable one gives no result).
std::optional<std::vector<FaceBox>> detect_faces_with_cascade(const std::filesystem::path& cascade,
                                                              std::span<const std::uint8_t> grey,
                                                              std::uint32_t width, std::uint32_t height);

}  // namespace lumivane::media
