/*
 * Tests the worker count for photo analysis and analyse_session_photos driven by a fake measurer.
 * The tests check which assets get measured, the report counts, the progress counters, the session
 * status, the stored analysis and score rows, skipping on a later run, cancellation at chunk
 * boundaries, and the key order of the JSON report. The AnalysisRun fixture owns the cancel
 * source, the options and the atomic progress counters that every run shares.
 */
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "lumivane/catalog/analysis_run.h"
#include "lumivane/catalog/sessions_repository.h"
#include "lumivane/core/photo_score.h"
#include "test_support.h"

namespace lumivane::catalog {
namespace {

using testing::CatalogTest;
using testing::exec_bound;
using testing::id_of;
using testing::scalar;
using testing::scalar_text;

TEST(AnalysisWorkers, ProcessorsCappedAtFourAndTwoWhenUnknown) {
  // Zero processors count as unknown and give 2 workers. Any other count is capped at 4.
  const std::pair<unsigned, unsigned> cases[] = {{0, 2}, {1, 1}, {3, 3}, {4, 4}, {6, 4}, {64, 4}};
  for (const auto& [processors, workers] : cases)
    EXPECT_EQ(analysis_worker_count(processors), workers) << processors;
}

// The fake measurer and the expected score are built from the same signals, so the stored score
// can be compared with score_photo(signals_for(0.8)).
core::ImageSignals signals_for(double sharpness) {
  core::ImageSignals s;
  s.sharpness = sharpness;
  s.sharpness_raw = sharpness * 300;
  s.mean_luma = 0.45;
  s.contrast = 0.28;
  s.perceptual_hash = "00ff00ff00ff00ff";
  s.detail = core::Detail{};
  s.detail->peak_sharpness = sharpness;
  s.detail->faces_checked = true;
  return s;
}

// A measurer that counts its calls per file and answers by file name: "bad*" fails, "throw*" throws, the rest
// are measured with a sharpness taken from the name's digit.
class FakeMeasurer {
 public:
  // Workers call this concurrently, so only the call counter is locked. on_call_ runs outside the
  // lock.
  std::optional<core::PhotoMeasurement> operator()(const AssetRecord& asset) {
    {
      std::lock_guard hold(mutex_);
      ++calls_[asset.file_name];
    }
    if (on_call_) on_call_();
    if (asset.file_name.starts_with("bad")) return std::nullopt;
    if (asset.file_name.starts_with("throw")) throw std::runtime_error("decoder fault");
    // The first character is read as a digit, so "8.jpg" gives 0.8 and "5-100.jpg" gives 0.5. The
    // 7 is the duration that appears as duration_ms in the stored row.
    const double sharpness = (asset.file_name[0] - '0') / 10.0;
    return core::PhotoMeasurement{signals_for(sharpness), 7};
  }
  std::map<std::string, int> calls() {
    std::lock_guard hold(mutex_);
    return calls_;
  }
  std::function<void()> on_call_;

 private:
  std::mutex mutex_;
  std::map<std::string, int> calls_;
};

class AnalysisRun : public CatalogTest {
 protected:
  core::Session session(const std::string& id) {
    auto loaded = load_session(db_, id_of(id));
    EXPECT_TRUE(loaded && *loaded);
    return **loaded;
  }

  // Each call sets the worker count on the shared options and wraps the fake by reference. It
  // feeds the fixture's done_ and total_ counters as progress.
  CatalogResult<AnalysisRunReport> run(const std::string& session_id, FakeMeasurer& fake,
                                       unsigned workers = 2) {
    options_.workers = workers;
    const PhotoMeasurer measure = [&fake](const AssetRecord& asset) { return fake(asset); };
    return analyse_session_photos(db_, session(session_id), measure, options_,
                                  AnalysisProgress{done_, total_});
  }

  std::string status(const std::string& id) {
    return *scalar_text(db_, "SELECT status FROM sessions WHERE id = '" + id + "'");
  }

  std::shared_ptr<core::CancelSource> cancel_ = std::make_shared<core::CancelSource>();
  AnalysisRunOptions options_{2, core::CancelToken(cancel_)};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
};

TEST_F(AnalysisRun, MeasuresStoresScoresAndSkipsOnTheNextRun) {
  const std::string catalog = add_catalog("lumivane-proyecto://x");
  const std::string session_id = add_session(catalog, std::nullopt, "DRAFT");
  const std::string good = add_asset(catalog, "/c/8.jpg", "8.jpg");
  add_asset(catalog, "/c/3.jpg", "3.jpg");
  add_asset(catalog, "/c/bad.jpg", "bad.jpg");
  add_asset(catalog, "/c/throw.jpg", "throw.jpg");
  add_asset(catalog, "/c/voz.wav", "bad-voz.wav", "AUDIO");
  add_asset(catalog, "/c/clip.mp4", "clip.mp4", "VIDEO");

  FakeMeasurer fake;
  auto report = run(session_id, fake);
  ASSERT_TRUE(report);
  // The video is left out, but the audio file is listed and measured, so total is 5. Both "bad"
  // names and the throwing decoder count as failures rather than failing the run.
  EXPECT_EQ(report->total, 5u);
  EXPECT_EQ(report->analysed, 2u);
  EXPECT_EQ(report->skipped, 0u);
  EXPECT_EQ(report->failed, 3u);
  EXPECT_FALSE(report->cancelled);
  EXPECT_EQ(fake.calls().count("clip.mp4"), 0u);
  EXPECT_EQ(done_.load(), 5u);
  EXPECT_EQ(total_.load(), 5u);
  // A run over a catalogue moves the DRAFT session to REVIEWING.
  EXPECT_EQ(status(session_id), "REVIEWING");

  // The stored rows: the analyser's identity, the session's pipeline, the score of the scorer.
  const std::string where = " WHERE asset_id = '" + good + "' AND session_id = '" + session_id + "'";
  EXPECT_EQ(*scalar_text(db_,
                         "SELECT analyser || '|' || analyser_name || '|' || analyser_version || '|' || "
                         "pipeline_version || '|' || duration_ms FROM analyses" +
                             where),
            "LOCAL_DETERMINISTIC|local-deterministic|3|1|7");
  const std::string signals = *scalar_text(db_, "SELECT signals FROM analyses" + where);
  // The signals JSON carries a detail object with an empty faces array as its last member.
  EXPECT_NE(signals.find(R"(,"detail":{"faces":[])"), std::string::npos) << signals;
  EXPECT_EQ(signals.back(), '}');
  EXPECT_EQ(signals.rfind("}}"), signals.size() - 2) << "detail is the last member";
  const core::PhotoScore expected = core::score_photo(signals_for(0.8));
  EXPECT_EQ(*scalar_text(db_, "SELECT scorer_version FROM scores" + where), "2");
  EXPECT_EQ(scalar(db_, "SELECT recommended FROM scores" + where), expected.recommended ? 1 : 0);
  EXPECT_EQ(*scalar_text(db_, "SELECT reasons FROM scores" + where),
            core::json_write_string_list(expected.reasons));
  // Both score rows agree with the 0.55 threshold.
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM scores WHERE session_id = '" + session_id +
                            "' AND recommended = (value >= 0.55)"),
            2);

  // The second run measures only what failed: skipped = total - failed.
  FakeMeasurer again;
  auto second = run(session_id, again);
  ASSERT_TRUE(second);
  // Only the 3 failures are measured again, once each; the 2 stored results are skipped.
  EXPECT_EQ(second->skipped, 2u);
  EXPECT_EQ(second->failed, 3u);
  EXPECT_EQ(second->analysed, 0u);
  EXPECT_EQ(again.calls(),
            (std::map<std::string, int>{{"bad-voz.wav", 1}, {"bad.jpg", 1}, {"throw.jpg", 1}}));
}

TEST_F(AnalysisRun, CancelStopsAfterTheCurrentChunkAndTheNextRunMeasuresTheRest) {
  const std::string catalog = add_catalog("lumivane-proyecto://y");
  const std::string session_id = add_session(catalog, std::nullopt);
  // 30 photos named "5-100.jpg" through "5-129.jpg", plus the removed one, give 31.
  for (int i = 0; i < 30; ++i) {
    const std::string name = std::to_string(5) + "-" + std::to_string(100 + i) + ".jpg";
    add_asset(catalog, "/c/" + name, name);
  }
  // A removed photo is still measured: the run lists the whole catalogue.
  const std::string removed = add_asset(catalog, "/c/6-removed.jpg", "6-removed.jpg");
  ASSERT_TRUE(remove_session_asset(db_, id_of(session_id), id_of(removed), "2024-01-02T00:00:00+00:00"));

  FakeMeasurer first;
  // The first measurement already cancels. Even so, the chunk in flight, 4 per worker times 3
  // workers, still finishes.
  first.on_call_ = [this] { cancel_->cancel_running(); };
  auto report = run(session_id, first, 3);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->cancelled);
  EXPECT_EQ(report->analysed, 12u);  // one chunk of 4 x 3
  EXPECT_EQ(done_.load(), 12u);
  EXPECT_EQ(total_.load(), 31u);
  // The status moves to REVIEWING even when the run is cancelled.
  EXPECT_EQ(status(session_id), "REVIEWING");

  options_.cancel = core::CancelToken(cancel_);  // the next run starts after the cancel
  FakeMeasurer second;
  auto rest = run(session_id, second, 3);
  ASSERT_TRUE(rest);
  // The 12 results from the first run are skipped, and the remaining 19 of the 31 are measured.
  EXPECT_EQ(rest->skipped, 12u);
  EXPECT_EQ(rest->analysed, 19u);
  // Every photo was measured exactly once over the two runs.
  std::map<std::string, int> all = first.calls();
  for (const auto& [name, n] : second.calls()) all[name] += n;
  EXPECT_EQ(all.size(), 31u);
  for (const auto& [name, n] : all) EXPECT_EQ(n, 1) << name;
  EXPECT_EQ(all.count("6-removed.jpg"), 1u);
}

TEST_F(AnalysisRun, OnlyVideosAndNoCatalogue) {
  const std::string catalog = add_catalog("lumivane-proyecto://z");
  const std::string videos = add_session(catalog, std::nullopt, "DRAFT");
  add_asset(catalog, "/c/a.mp4", "a.mp4", "VIDEO");
  FakeMeasurer fake;
  auto report = run(videos, fake);
  ASSERT_TRUE(report);
  // A catalogue holding only videos has nothing to measure, yet the session still moves to
  // REVIEWING.
  EXPECT_EQ(report->total, 0u);
  EXPECT_EQ(report->analysed + report->skipped + report->failed, 0u);
  EXPECT_EQ(status(videos), "REVIEWING");

  // A session with no catalogue stays DRAFT, and the measurer is never called.
  const std::string bare = add_session(std::nullopt, std::nullopt, "DRAFT");
  auto none = run(bare, fake);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->total, 0u);
  EXPECT_EQ(status(bare), "DRAFT");
  EXPECT_TRUE(fake.calls().empty());
}

// Keys follow a fixed order, the analyser name and version are constants, and cancelled defaults
// to false.
TEST(AnalysisReport, KeysInOrder) {
  AnalysisRunReport report;
  report.total = 5;
  report.analysed = 2;
  report.skipped = 1;
  report.failed = 2;
  report.elapsedMs = 40;
  EXPECT_EQ(
      write_analysis_report(report).dump(),
      R"({"total":5,"analysed":2,"skipped":1,"failed":2,"elapsedMs":40,"analyserName":"local-deterministic",)"
      R"("analyserVersion":"3","isHeuristic":true,"cancelled":false})");
}

}  // namespace
}  // namespace lumivane::catalog
