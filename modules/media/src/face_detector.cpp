#include "lumivane/media/face_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace lumivane::media {
namespace {

// Detector parameters, measured with the alt2 cascade on the analysis's own input (8-bit grey, the picture
// fitted into the 1600-pixel loupe box, here 1600x1067):
// - 135 scenes: the python3-skimage astronaut portrait pasted on tiled brick, grass and gravel, plain,
//   mirrored, turned by -8 and +8 degrees and darkened, its face at 3.5, 4, 4.5, 5, 7, 10, 15, 25 and 40 %
//   of the height (face size taken as the cascade's 97-pixel box on the 512-pixel original);
// - 18 pictures without faces: the three textures tiled at 1x and 2.5x, and coffee, chelsea (a cat),
//   motorcycle_left, coins, moon, page, text, camera, color, ihc, logo and horse filled to 1600x1067.
// Smallest face 3.5 % of the shorter side, so a face right at the 4 % the analysis counts is not lost to a
// box drawn a little small. Found faces / stray boxes in the scenes / boxes on the faceless pictures / CPU
// time per picture relative to the first row:
//   scale 1.1,  neighbours 5: 135 / 2 / 3 / 1.00
//   scale 1.15, neighbours 4: 135 / 3 / 2 / 0.79
//   scale 1.2,  neighbours 3: 135 / 1 / 3 / 0.58
//   scale 1.2,  neighbours 4: 135 / 0 / 0 / 0.56   <- used
//   scale 1.25, neighbours 3: 128 / 0 / 2 / 0.40
//   scale 1.3,  neighbours 3: 131 / 0 / 1 / 0.39
// The frontal LBP cascades are no faster at the same recall (84 to 115 faces found).
constexpr double kScaleFactor = 1.2;
constexpr int kMinNeighbors = 4;
constexpr double kMinFaceShare = 0.035;
constexpr int kMinFacePixels = 24;

// One loaded cascade per thread: a CascadeClassifier is not safe to share between threads that detect at
// once.
struct ThreadCascade {
  std::filesystem::path path;
  bool tried = false;
  bool loaded = false;
  cv::CascadeClassifier classifier;
};

cv::CascadeClassifier* thread_cascade(const std::filesystem::path& path) {
  thread_local ThreadCascade cascade;
  if (!cascade.tried || cascade.path != path) {
    cascade.path = path;
    cascade.tried = true;
    cascade.classifier = cv::CascadeClassifier();
    std::error_code ec;
    cascade.loaded = std::filesystem::is_regular_file(path, ec) && cascade.classifier.load(path.string()) &&
                     !cascade.classifier.empty();
  }
  return cascade.loaded ? &cascade.classifier : nullptr;
}

}  // namespace

const std::filesystem::path& default_face_cascade() {
  static const std::filesystem::path path =
      "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";
  return path;
}

std::optional<std::vector<FaceBox>> detect_faces(std::span<const std::uint8_t> grey, std::uint32_t width,
                                                 std::uint32_t height) {
  return detect_faces_with_cascade(default_face_cascade(), grey, width, height);
}

std::optional<std::vector<FaceBox>> detect_faces_with_cascade(const std::filesystem::path& cascade,
                                                              std::span<const std::uint8_t> grey,
                                                              std::uint32_t width, std::uint32_t height) {
  constexpr std::uint32_t kIntMax = std::numeric_limits<int>::max();
  if (width < 24 || height < 24 || width > kIntMax || height > kIntMax) return std::nullopt;
  if (grey.size() < std::uint64_t{width} * height) return std::nullopt;
  try {
    cv::CascadeClassifier* classifier = thread_cascade(cascade);
    if (classifier == nullptr) return std::nullopt;
    // Callers already spread photos over their own threads; OpenCV's pool on top would oversubscribe.
    cv::setNumThreads(1);
    const cv::Mat image(static_cast<int>(height), static_cast<int>(width), CV_8UC1,
                        const_cast<std::uint8_t*>(grey.data()));
    const int min_face = std::max(
        kMinFacePixels, static_cast<int>(kMinFaceShare * static_cast<double>(std::min(width, height))));
    std::vector<cv::Rect> found;
    classifier->detectMultiScale(image, found, kScaleFactor, kMinNeighbors, 0, cv::Size(min_face, min_face));
    std::vector<FaceBox> boxes;
    boxes.reserve(found.size());
    for (const cv::Rect& r : found) {
      boxes.push_back({static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y),
                       static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height)});
    }
    return boxes;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace lumivane::media
