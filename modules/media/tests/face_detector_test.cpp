/*
 * Tests detect_faces on 8-bit grey buffers. It covers refused sizes and short buffers, cascades
 * that fail to load, one face found on the portrait, no faces on three textures, and identical
 * results from four threads each running detection twice.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "lumivane/media/face_detector.h"
#include "skimage_pictures.h"

namespace lumivane::media {
namespace {

using testing::GreyPicture;
using testing::load_skimage_grey;

// An empty picture means the sample file is absent. The failure points to the setup script, and
// the picture is still returned so the caller's checks fail too.
GreyPicture must_load(const std::string& name) {
  GreyPicture picture = load_skimage_grey(name);
  EXPECT_FALSE(picture.pixels.empty())
      << testing::skimage_picture_path(name) << " is missing: run scripts/setup";
  return picture;
}

TEST(FaceDetector, SizesAndCascade) {
  // A uniform mid-grey buffer big enough for every call below.
  const std::vector<std::uint8_t> grey(64 * 500, 128);
  // A side of 23 pixels is refused in either direction, while 64 is accepted.
  EXPECT_FALSE(detect_faces(grey, 23, 500));
  EXPECT_FALSE(detect_faces(grey, 500, 23));
  // The buffer holds one byte less than width times height.
  EXPECT_FALSE(detect_faces(std::span(grey).first(64 * 64 - 1), 64, 64)) << "one byte short";
  EXPECT_FALSE(detect_faces(grey, 0x80000000u, 24)) << "wider than a signed 32-bit integer";

  const auto uniform = detect_faces(std::span(grey).first(64 * 64), 64, 64);
  ASSERT_TRUE(uniform) << "the cascade " << default_face_cascade() << " did not load";
  EXPECT_TRUE(uniform->empty());

  EXPECT_FALSE(detect_faces_with_cascade("/nonexistent/cascade.xml", grey, 64, 64));
  // A directory and a file that is not XML both fail to load as a cascade.
  EXPECT_FALSE(detect_faces_with_cascade(LUMIVANE_SKIMAGE_DIR, grey, 64, 64)) << "a folder";
  EXPECT_FALSE(detect_faces_with_cascade(testing::skimage_picture_path("brick"), grey, 64, 64)) << "not XML";
  // The thread's cascade follows the path asked for.
  EXPECT_TRUE(detect_faces(std::span(grey).first(64 * 64), 64, 64));
}

TEST(FaceDetector, FindsThePortraitAndNothingOnTextures) {
  const GreyPicture astronaut = must_load("astronaut");
  const auto faces = detect_faces(astronaut.pixels, astronaut.width, astronaut.height);
  ASSERT_TRUE(faces);
  ASSERT_EQ(faces->size(), 1u);
  // The face of the portrait is centred near (225, 115) of the 512x512 picture and is about 100 pixels wide.
  const FaceBox& face = faces->front();
  // The box centre is compared with the known face position within 15 pixels.
  const double cx = face.x + face.width / 2.0;
  const double cy = face.y + face.height / 2.0;
  EXPECT_NEAR(cx, 225, 15);
  EXPECT_NEAR(cy, 115, 15);
  EXPECT_GT(face.width, 70u);
  EXPECT_LT(face.width, 140u);

  for (const char* texture : {"brick", "grass", "gravel"}) {
    const GreyPicture picture = must_load(texture);
    const auto found = detect_faces(picture.pixels, picture.width, picture.height);
    ASSERT_TRUE(found) << texture;
    EXPECT_TRUE(found->empty()) << texture << ": " << found->size() << " boxes";
  }
}

TEST(FaceDetector, ThreadsAgreeWithOne) {
  const GreyPicture astronaut = must_load("astronaut");
  const auto alone = detect_faces(astronaut.pixels, astronaut.width, astronaut.height);
  ASSERT_TRUE(alone);
  std::vector<std::optional<std::vector<FaceBox>>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    // Each thread writes only its own result slot, and runs detection twice so a thread reuses its
    // loaded cascade.
    threads.emplace_back([&astronaut, &result] {
      for (int i = 0; i < 2; ++i) result = detect_faces(astronaut.pixels, astronaut.width, astronaut.height);
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, alone);
}

}  // namespace
}  // namespace lumivane::media
