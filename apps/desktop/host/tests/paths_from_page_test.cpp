#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/catalog/execution_record.h"
#include "lumivane/test_support/file_contents.h"

namespace lumivane::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using nlohmann::ordered_json;
using test_support::write_file;
using testing::StateFixture;
using testing::TempDir;

const std::string kJpeg = "\xFF\xD8"s + std::string(20, 'x') + "\xFF\xD9"s;
const ordered_json kNotAFolder = {{"code", "INVALID_INPUT"},
                                  {"message", "La ruta elegida no es una carpeta de este equipo."}};

// A card folder with a sub-folder, a catalogue in a fresh data folder and the execution record switched on,
// so a refused path shows in three places: no catalogue, no ingest run, no record line.
class PathsFromThePage : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    card_ = media_.path() / "card";
    write_file(card_ / "a.jpg", kJpeg);
    write_file(card_ / "sub" / "b.jpg", kJpeg);
    write_file(media_.path() / "outside.jpg", kJpeg);
    catalog::ExecutionRecordSettings settings;
    settings.enabled = true;
    settings.path = record_path();
    state_->recorder = std::make_shared<catalog::ExecutionRecorder>(settings);
  }

  fs::path record_path() const { return dir_.path() / "telemetry" / "execution-record.v1.jsonl"; }

  // Calls catalog_index_folder with `path`, checking that it answers within a second.
  testing::Answer index(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = call("catalog_index_folder", ordered_json{{"path", path}, {"probeMetadata", false}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    return answer.value_or(testing::Answer{});
  }

  std::int64_t count(const std::string& table) {
    auto connection = state_->catalog->lock();
    auto value = (*connection)->query_one("SELECT COUNT(*) FROM " + table, [](const catalog::SqliteRow& row) {
      return row.integer(0);
    });
    return value.value_or(-1);
  }

  void expect_nothing_catalogued(const std::string& label) {
    EXPECT_EQ(count("catalogs"), 0) << label;
    EXPECT_EQ(count("assets"), 0) << label;
    EXPECT_EQ(count("ingest_runs"), 0) << label;
    EXPECT_FALSE(fs::exists(record_path())) << label;
  }

  TempDir media_;
  fs::path card_;
};

TEST_F(PathsFromThePage, PathsTheSystemWouldReadAsAnotherFolderAreRefusedBeforeAnyFileSystemCall) {
  const std::string card = card_.string();
  const std::string media = media_.path().string();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NUL at the start", "\0"s + card},
      {"NUL in the middle (would walk the parent)", media + "/\0card"s},
      {"NUL at the end", card + "\0"s},
      {"NUL before a real sub-folder (walked forever)", card + "\0/sub"s},
      {"empty", ""},
      {"relative", "card"},
      {"dot", "."},
      {"dot dot", ".."},
      {"not UTF-8", card + "\xff"},
      {"a lone surrogate as CESU-8", card + "\xed\xb0\x80"},
  };
  for (const auto& [label, path] : cases) {
    const testing::Answer answer = index(path);
    EXPECT_FALSE(answer.resolved) << label;
    EXPECT_EQ(answer.value, kNotAFolder) << label;
    expect_nothing_catalogued(label);
  }
}

// The page's messages are JSON text; text that is not UTF-8 (raw bytes or a lone surrogate escape) does not
// decode, so such a path never reaches a command at all.
TEST_F(PathsFromThePage, TheTransportsDecodingRefusesTextThatIsNotUtf8) {
  const std::string card = card_.string();
  for (const std::string& text : {R"({"path":")" + card + "\xff" + R"(","probeMetadata":false})",
                                  R"({"path":")" + card + R"(\udc00","probeMetadata":false})",
                                  R"({"path":")" + card + R"(\ud800x","probeMetadata":false})"}) {
    const ordered_json decoded = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(decoded.is_discarded()) << text;
  }
  // A NUL, on the other hand, is valid JSON text and arrives: the command refuses it.
  const ordered_json decoded =
      ordered_json::parse(R"({"path":")" + card + R"(\u0000/sub","probeMetadata":false})", nullptr, false);
  ASSERT_TRUE(decoded.is_object());
  const auto answer = call("catalog_index_folder", decoded);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value, kNotAFolder);
  expect_nothing_catalogued("NUL through the transport");
}

TEST_F(PathsFromThePage, ATrailingSlashNamesTheSameCatalogue) {
  const testing::Answer with_slash = index(card_.string() + "/");
  ASSERT_TRUE(with_slash.resolved) << with_slash.value.dump();
  EXPECT_EQ(with_slash.value["added"], 2);
  const testing::Answer without = index(card_.string());
  ASSERT_TRUE(without.resolved) << without.value.dump();
  EXPECT_EQ(without.value["catalogId"], with_slash.value["catalogId"]);
  EXPECT_EQ(without.value["unchanged"], 2);
  EXPECT_EQ(count("catalogs"), 1);
  auto connection = state_->catalog->lock();
  auto root = (*connection)->query_one("SELECT root_path FROM catalogs", [](const catalog::SqliteRow& row) {
    return row.text(0);
  });
  EXPECT_EQ(root.value_or(""), card_.string());
}

}  // namespace
}  // namespace lumivane::desktop
