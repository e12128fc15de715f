#include "lumivane/media/face_detector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

namespace lumivane::media {
namespace {

// Detector parameters, measured with the alt2 cascade on the analysis's own input (8-bit grey by rgb_to_luma,
// the picture fitted into the 1600-pixel loupe box, here 1600x1067):
// - 135 scenes: the python3-skimage astronaut portrait pasted on tiled brick, grass and gravel, plain,
// mirrored,
//   turned by -8 and +8 degrees and darkened, its face at 3.5, 4, 4.5, 5, 7, 10, 15, 25 and 40 % of the
//   height (face size taken as the cascade's 97-pixel box on the 512-pixel original);
// - 18 pictures without faces: the three textures tiled at 1x and 2.5x, and coffee, chelsea (a cat),
//   motorcycle_left, coins, moon, page, text, camera, color, ihc, logo and horse filled to 1600x1067.
// scale 1.1, neighbours 5, smallest face 4 % of the shorter side: 134 of 135 faces found; one face of 3.5 %
//   missed; every face of 4 % and up found (boxes there come out at 4.2 to 4.5 % of the height).
// scale 1.1, neighbours 5, smallest face 3.5 %: all 135 found (the 3.5 % faces come out as boxes of 3.9 to
//   4.3 %), so a face right at the 4 % the analysis counts is not lost to a box drawn a little small.
// Both: no box at all on the six texture pictures; 4 stray boxes in the 135 scenes, all on the astronaut's
//   suit at 7 to 25 %, none on the textures; one box each on coins, motorcycle_left and page.
// The astronaut itself (512x512) gives exactly its face box (177, 66, 97, 97). The scale step and the
//   neighbours stay at the first trial's values: they already found every face from 4 % up.
constexpr double kScaleFactor = 1.1;
constexpr int kMinNeighbors = 5;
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
