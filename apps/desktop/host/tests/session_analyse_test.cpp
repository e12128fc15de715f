/*
 * Runs session_analyse on a draft session, first with no catalogue and then after importing a card
 * folder. It checks the report counts, the session status, the progress counter, the metrics and a
 * second run. picture() writes real JPEGs, so the analyser has something to measure.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/media/jpeg_codec.h"
#include "lumivane/test_support/file_contents.h"
#include "lumivane/test_support/temp_dir.h"
#include "session_fixture.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using test_support::TempDir;
using test_support::write_file;
using testing::SessionFixture;

constexpr const char* kSession = "aaaaaaaa-0000-4000-8000-000000000001";

// A busy 8-bit RGB picture written as a JPEG.
void picture(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  // Pixels start empty and are pushed row by row, three bytes each: a gradient, a checkerboard of
  // 9-pixel squares, and a product term.
  media::DecodedImage image{width, height, media::PixelLayout::Rgb, media::SampleType::U8, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      image.pixels.push_back(static_cast<std::uint8_t>(x * 7 + y * 3));
      image.pixels.push_back(static_cast<std::uint8_t>(((x / 9 + y / 9) % 2) * 180 + 30));
      image.pixels.push_back(static_cast<std::uint8_t>(x * y));
    }
  }
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(media::encode_jpeg(bytes, 90, image));
  write_file(path, std::string(bytes.begin(), bytes.end()));
}

class SessionAnalyse : public SessionFixture {};

TEST_F(SessionAnalyse, MeasuresThePhotosOfAnImportedCard) {
  // catalog_id is NULL, so the session has no catalogue yet.
  sql("INSERT INTO sessions (id, catalog_id, name, status, created_at, updated_at, pipeline_version, "
      "app_version, owner_id) VALUES (?1, NULL, 'Boda', 'DRAFT', ?2, ?2, '1', '0.1.1', NULL)",
      {kSession, kStamp});
  // No catalogue yet: nothing to measure and the status stays.
  const ordered_json empty = value("session_analyse", {{"sessionId", kSession}});
  EXPECT_EQ(
      core::write_json(empty),
      R"({"total":0,"analysed":0,"skipped":0,"failed":0,"elapsedMs":0,"analyserName":"local-deterministic",)"
      R"("analyserVersion":"3","isHeuristic":true,"cancelled":false})");
  EXPECT_EQ(scalar("SELECT status FROM sessions WHERE id = ?1", {kSession}), "DRAFT");

  TempDir card;
  picture(card.path() / "IMG_0001.jpg", 900, 600);
  picture(card.path() / "IMG_0002.jpg", 640, 960);
  // These two stubs count toward total and then fail; the mp4 is left out of total.
  write_file(card.path() / "roto.jpg", std::string(3000, '\x5a'));
  write_file(card.path() / "voz.wav", "RIFF....WAVEfmt ");
  write_file(card.path() / "clip.mp4", std::string(64, '\0'));
  value("session_import",
        {{"paths", {card.path().string()}}, {"sessionId", kSession}, {"probeMetadata", true}});

  // A cancel given before the run does not stop it.
  ASSERT_TRUE(call("task_cancel").has_value());
  const ordered_json report = value("session_analyse", {{"sessionId", kSession}});
  EXPECT_EQ(report["total"], 4);  // the video is not a photo
  EXPECT_EQ(report["analysed"], 2);
  EXPECT_EQ(report["skipped"], 0);
  EXPECT_EQ(report["failed"], 2);  // the broken JPEG and the sound file
  EXPECT_EQ(report["cancelled"], false);
  // A run that measured photos moves the session from DRAFT to REVIEWING.
  EXPECT_EQ(scalar("SELECT status FROM sessions WHERE id = ?1", {kSession}), "REVIEWING");
  // Progress counts failed files as done, so it reads 4 of 4.
  EXPECT_EQ(core::write_json(value("session_analyse_progress")), R"({"done":4,"total":4})");

  const ordered_json metrics = value("session_metrics", {{"sessionId", kSession}});
  EXPECT_EQ(metrics["analysed"], 2);
  EXPECT_EQ(metrics["scored"], 2);

  // The two measured photos are skipped on the second run, while the two failures are tried again
  // and fail again.
  const ordered_json again = value("session_analyse", {{"sessionId", kSession}});
  EXPECT_EQ(again["skipped"], 2);
  EXPECT_EQ(again["failed"], 2);
  EXPECT_EQ(again["analysed"], 0);
}

}  // namespace
}  // namespace lumivane::desktop
