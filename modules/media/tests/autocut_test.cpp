/*
 * Exercises autocut_project, which turns a list of photos and an AutoCutSettings into a
 * three-track Project. Track 0 holds the "open" card, the photo clips and the "close" card. Track
 * 1 holds the title, subtitle and thanks text cards, and track 2 holds the music clip. The helpers
 * build numbered photos and settings, list the photo labels and find a clip by id on a given
 * track. The tests pin which photos are kept, the slot timings, durations, transitions, keyframes
 * and text specs at several tempos and target lengths.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/media/autocut.h"
#include "lumivane/media/project_timing.h"

namespace lumivane::media {
namespace {

// Photo i carries "id<i>" and "f<i>". The clips later show "id<i>" as their asset id and "f<i>" as
// their label, so the tests can tell which photos were kept.
std::vector<AutoPhoto> photos(std::size_t count) {
  std::vector<AutoPhoto> out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(AutoPhoto{"id" + std::to_string(i), "f" + std::to_string(i)});
  return out;
}

AutoCutSettings settings(std::uint32_t bpm, std::uint64_t target_ms) {
  AutoCutSettings s;
  s.title = "Boda";
  s.subtitle = "Resumen del evento";
  s.effect = "cine";
  s.music_path = "/data/music/x.wav";
  s.target_ms = target_ms;
  s.bpm = bpm;
  return s;
}

// Only Photo-kind clips of track 0 are listed, in clip order, so the card clips around them do not
// show up.
std::vector<std::string> photo_labels(const Project& project) {
  std::vector<std::string> out;
  for (const Clip& clip : project.tracks.at(0).clips) {
    if (clip.kind == ClipKind::Photo) out.push_back(clip.label);
  }
  return out;
}

// Throws instead of returning, so a missing id fails the test with its name rather than leaving a
// dangling reference.
const Clip& clip_of(const Project& project, std::size_t track, std::string_view id) {
  for (const Clip& clip : project.tracks.at(track).clips) {
    if (clip.id == id) return clip;
  }
  throw std::runtime_error("no clip " + std::string(id));
}

TEST(Autocut, AmbientMinuteOfThirtyPhotos) {
  const Project project = autocut_project(photos(30), settings(72, 60'000));
  std::vector<std::string> expected;
  // 21 of the 30 photos are kept, and one photo is dropped after every two or three.
  for (int i : {0, 1, 2, 4, 5, 7, 8, 10, 11, 12, 14, 15, 17, 18, 20, 21, 22, 24, 25, 27, 28}) {
    expected.push_back("f" + std::to_string(i));
  }
  EXPECT_EQ(photo_labels(project), expected);

  const auto& main = project.tracks.at(0).clips;
  // The 21 photos plus the "open" and "close" cards make 23 main clips.
  ASSERT_EQ(main.size(), 23u);
  const auto slots = main_layout(main);
  EXPECT_EQ(slots.front(), (MainSlot{0, 3333}));
  // Slot k starts at 2500 * k ms and lasts 3333 ms, so neighbouring clips overlap by 3333 - 2500 =
  // 833 ms. That overlap is the fade length checked below, and it is one beat at 72 bpm.
  for (std::size_t i = 0; i < 21; ++i) EXPECT_EQ(slots[i + 1], (MainSlot{2500 * (i + 1), 3333})) << i;
  EXPECT_EQ(slots.back(), (MainSlot{55'000, 3333}));
  // The last slot starts at 55000 ms and lasts 3333 ms, ending at 58333 ms, the project length
  // that the music clip also takes.
  EXPECT_EQ(project_duration_ms(project.tracks), 58'333u);

  EXPECT_EQ(clip_of(project, 1, "title").duration_ms, 2433u);
  EXPECT_EQ(clip_of(project, 1, "subtitle").duration_ms, 2233u);
  // The thanks card starts 500 ms after the closing card's 55000 ms start.
  EXPECT_EQ(clip_of(project, 1, "thanks").start_ms, 55'500u);
  EXPECT_EQ(clip_of(project, 1, "thanks").duration_ms, 2433u);
  EXPECT_EQ(clip_of(project, 2, "music").duration_ms, 58'333u);
  EXPECT_EQ(main[1].transition, (Transition{"fade", 833}));
}

TEST(Autocut, PulsoAtTheTwentySecondFloor) {
  // At 100 bpm one beat is 600 ms, so the 2400 ms clips are four beats and the 600 ms transition
  // is one beat.
  const Project many = autocut_project(photos(12), settings(100, 20'000));
  EXPECT_EQ(photo_labels(many).size(), 8u);
  EXPECT_EQ(clip_of(many, 0, "open").duration_ms, 2400u);
  EXPECT_EQ(clip_of(many, 0, "p0").duration_ms, 2400u);
  EXPECT_EQ(clip_of(many, 0, "p0").transition->duration_ms, 600u);

  const Project few = autocut_project(photos(3), settings(100, 20'000));
  EXPECT_EQ(photo_labels(few), (std::vector<std::string>{"f0", "f1", "f2"}));
  // With only three photos all of them are kept, and the last photo clip grows to 5400 ms.
  EXPECT_EQ(clip_of(few, 0, "p2").duration_ms, 5400u);
}

TEST(Autocut, BrillanteTenMinutesUsesEveryPhotoAtTwelveBeats) {
  const Project project = autocut_project(photos(100), settings(112, 600'000));
  EXPECT_EQ(photo_labels(project).size(), 100u);
  // At 112 bpm, twelve beats are 12 * 60000 / 112 = 6428.57 ms, rounded to 6429.
  EXPECT_EQ(clip_of(project, 0, "p99").duration_ms, 6429u);
}

TEST(Autocut, ClipsFollowTheMoveAndTransitionTables) {
  const Project project = autocut_project(photos(8), settings(100, 600'000));
  const char* transitions[] = {"fade",       "slideleft", "circleopen", "dissolve",
                               "smoothleft", "zoomin",    "wiperight",  "fadeblack"};
  const std::vector<std::vector<double>> moves = {
      {1.0, 0, 0, 1.18, 0.15, -0.1}, {1.2, -0.1, 0.1, 1.0, 0, 0},  {1.22, -0.8, 0, 1.22, 0.8, 0},
      {1.22, 0.8, 0, 1.22, -0.8, 0}, {1.0, 0, 0, 1.25, -0.2, 0.2}, {1.2, 0, 0.7, 1.2, 0, -0.7}};
  for (std::size_t i = 0; i < 8; ++i) {
    const Clip& clip = clip_of(project, 0, "p" + std::to_string(i));
    SCOPED_TRACE(clip.id);
    EXPECT_EQ(clip.transition->kind, transitions[i]);
    EXPECT_EQ(clip.asset_id, "id" + std::to_string(i));
    EXPECT_EQ(clip.effect, "cine");
    // The move table repeats every 6 photos while the transition table has 8 entries. Each photo
    // gets two keyframes: one at 0 and one at its own duration.
    const auto& m = moves[i % 6];
    EXPECT_EQ(clip.keyframes, (std::vector<Keyframe>{Keyframe{0, m[0], m[1], m[2]},
                                                     Keyframe{clip.duration_ms, m[3], m[4], m[5]}}));
  }
  const Clip& open = clip_of(project, 0, "open");
  EXPECT_EQ(open.color, "#0b1020");
  EXPECT_FALSE(open.transition.has_value());
  EXPECT_EQ(clip_of(project, 0, "close").transition->kind, "fadeblack");

  const TextSpec& title = *clip_of(project, 1, "title").text;
  EXPECT_EQ(title, (TextSpec{"Boda", 96, "#ffffff", 0.5, 0.45, "slide", false, std::nullopt, 0}));
  EXPECT_EQ(*clip_of(project, 1, "subtitle").text,
            (TextSpec{"Resumen del evento", 44, "#ffffff", 0.5, 0.58, "fade", false, std::nullopt, 0}));
  EXPECT_EQ(*clip_of(project, 1, "thanks").text,
            (TextSpec{"Gracias por ser parte", 72, "#ffffff", 0.5, 0.5, "fade", false, std::nullopt, 0}));

  const Clip& music = clip_of(project, 2, "music");
  EXPECT_EQ(music.path, "/data/music/x.wav");
  EXPECT_EQ(music.volume, 0.85);
  EXPECT_EQ(music.fade_out_ms, 3000u);
  EXPECT_TRUE(music.loop_audio);

  EXPECT_EQ(project.name, "Boda");
  EXPECT_EQ(project.fade_in_ms, 600u);
  EXPECT_EQ(project.fade_out_ms, 1500u);
  ASSERT_EQ(project.tracks.size(), 3u);
  EXPECT_EQ(project.tracks[1].name, "Títulos");
  EXPECT_EQ(project.tracks[2].name, "Música");
}

TEST(Autocut, ShortTargetStillReservesOneBarAndOnePhoto) {
  // A 1000 ms target still keeps one photo. The blank subtitle "  " counts as none, and with no
  // music path the music track stays empty.
  AutoCutSettings s = settings(100, 1000);
  s.subtitle = "  ";
  s.music_path.reset();
  const Project project = autocut_project(photos(5), s);
  EXPECT_EQ(photo_labels(project), (std::vector<std::string>{"f0"}));
  EXPECT_EQ(project.tracks.at(1).clips.size(), 2u);  // no subtitle
  EXPECT_TRUE(project.tracks.at(2).clips.empty());
  // No photo at all: the cards alone, the thanks card 500 ms after the closing card starts.
  const Project empty = autocut_project({}, settings(100, 20'000));
  EXPECT_EQ(empty.tracks.at(0).clips.size(), 2u);
  // With no photos, track 0 holds only the two cards.
  EXPECT_EQ(clip_of(empty, 1, "thanks").start_ms, 2300u);
}

}  // namespace
}  // namespace lumivane::media
