/*
 * Checks reading and writing of the project JSON document and the timing rules built on top of it.
 * read_project_json returns either a Project or an error whose message names the key, the
 * offending value, the expected type and a line. write_project_json emits every key in a fixed
 * order. The fixtures listed in outcomes.json drive both the outcome check and the write-then-read
 * round trip. project_duration_ms, project_clip_count, main_layout and check_track_limits are then
 * checked against tracks that are parsed or built by hand.
 */
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumivane/media/project_document.h"
#include "lumivane/media/project_timing.h"
#include "lumivane/test_support/file_contents.h"

namespace lumivane::media {
namespace {

using test_support::read_file;
using ::testing::HasSubstr;

// Builds a track with the given id, kind and clips, leaving every other field at its default.
Track track(std::string id, TrackKind kind, std::vector<Clip> clips = {}) {
  Track out;
  out.id = std::move(id);
  out.kind = kind;
  out.clips = std::move(clips);
  return out;
}

Project project_of(std::vector<Track> tracks) {
  Project out;
  out.tracks = std::move(tracks);
  return out;
}

// The data folder comes from the LUMIVANE_MEDIA_TEST_DATA macro, which is fixed when the test is
// compiled.
const std::filesystem::path kProjects = std::filesystem::path(LUMIVANE_MEDIA_TEST_DATA) / "projects";

// The same folder is read by the page's tests: both sides must give one length and one clip count.
TEST(ProjectDocument, SharedFixturesGiveTheirOutcome) {
  // outcomes.json maps each fixture file name either to the string "refused" or to an object
  // giving the expected durationMs and clips.
  const auto outcomes = nlohmann::json::parse(read_file(kProjects / "outcomes.json"));
  // Requiring more than 30 entries stops an emptied or truncated list from passing with nothing
  // checked.
  ASSERT_GT(outcomes.size(), 30u);
  for (const auto& [file, outcome] : outcomes.items()) {
    SCOPED_TRACE(file);
    const auto project = read_project_json(read_file(kProjects / file));
    if (outcome == "refused") {
      EXPECT_FALSE(project.has_value());
      continue;
    }
    ASSERT_TRUE(project.has_value()) << project.error().message;
    EXPECT_EQ(project_duration_ms(project->tracks), outcome.at("durationMs").get<std::uint64_t>());
    EXPECT_EQ(project_clip_count(project->tracks), outcome.at("clips").get<std::uint32_t>());
  }
}

TEST(ProjectDocument, MinimalDocumentTakesEveryDefault) {
  // A clip that lists only its required keys, with nested parts that list only their first field,
  // must take every default. For the project that means 1920x1080 at 30 fps. For the clip it means
  // speed and effect amount 1, duck and keepPitch on, text size 72 at y 0.82 with a fade, layout
  // scale 0.35, mask width 0.5 and chroma similarity 0.5.
  const auto project = read_project_json(
      R"({"tracks":[{"id":"m","kind":"video","clips":[{"id":"c","kind":"photo","durationMs":5000,
      "text":{"content":"Hola"},"layout":{},"mask":{"shape":"circle"},"chroma":{"color":"#00ff00"}}]}]})");
  ASSERT_TRUE(project.has_value()) << project.error().message;
  EXPECT_EQ(project->name, "");
  EXPECT_EQ(project->width, 1920u);
  EXPECT_EQ(project->height, 1080u);
  EXPECT_EQ(project->fps, 30u);
  EXPECT_TRUE(project->markers.empty());
  EXPECT_FALSE(project->cover.has_value());

  const Clip& clip = project->tracks.at(0).clips.at(0);
  Clip expected;
  expected.id = "c";
  expected.duration_ms = 5000;
  expected.text = TextSpec{"Hola"};
  expected.layout = Layout{};
  expected.mask = Mask{"circle"};
  expected.chroma = Chroma{"#00ff00"};
  // Comparing against a Clip built in code shows that the reader's defaults equal the C++ member
  // defaults.
  EXPECT_EQ(clip, expected);
  EXPECT_EQ(clip.speed, 1.0);
  EXPECT_TRUE(clip.duck);
  EXPECT_TRUE(clip.keep_pitch);
  EXPECT_EQ(clip.effect_amount, 1.0);
  EXPECT_EQ(clip.text->size, 72.0);
  EXPECT_EQ(clip.text->y, 0.82);
  EXPECT_EQ(clip.text->anim, "fade");
  EXPECT_EQ(clip.layout->scale, 0.35);
  EXPECT_EQ(clip.mask->w, 0.5);
  EXPECT_EQ(clip.chroma->similarity, 0.5);
}

TEST(ProjectDocument, ErrorsNameTheKeyTheValueAndThePlace) {
  struct Case {
    const char* text;
    const char* says;
  };
  // Each case shows one kind of refusal. The cases are a fraction where an integer is needed
  // (refused, not truncated), 4294967296, which is 2^32 and one past the u32 range, and a kind
  // name that differs only in case. The rest are a repeated key, a missing required key, null
  // given for a list, a missing tracks key, a top-level array, truncated input, and a number too
  // large for a double even inside an unknown key.
  const Case cases[] = {
      {"{\"tracks\":[{\"id\":\"m\",\"kind\":\"video\",\n\"clips\":[{\"id\":\"a\",\"kind\":\"photo\","
       "\"durationMs\":2999.5}]}]}",
       "key `durationMs`: invalid value floating point `2999.5`, expected u64 at line 2"},
      {R"({"width":4294967296,"tracks":[]})",
       "key `width`: invalid value integer `4294967296`, expected u32"},
      {R"({"tracks":[{"id":"m","kind":"Video"}]})", "key `kind`: invalid value string \"Video\""},
      {R"({"name":"a","tracks":[],"name":"b"})", "duplicate key `name`"},
      {R"({"tracks":[{"id":"m","kind":"video","clips":[{"id":"a","durationMs":1}]}]})",
       "missing key `kind` in Clip"},
      {R"({"markers":null,"tracks":[]})", "key `markers`: invalid value null, expected a sequence of u64"},
      {R"({})", "missing key `tracks` in Project"},
      {R"([])", "expected struct Project"},
      {R"({"tracks":[)", "malformed JSON"},
      {R"({"tracks":[],"zz":1e400})", "number overflow parsing '1e400'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto project = read_project_json(c.text);
    ASSERT_FALSE(project.has_value());
    EXPECT_THAT(project.error().message, HasSubstr(c.says));
    EXPECT_THAT(project.error().message, HasSubstr(" at line "));
  }
}

// Unknown keys are skipped at every depth whatever they hold, even when their contents reuse known
// names with values the reader would refuse, such as durationMs -1 inside "grade" or kind "Nope"
// inside "x". Only the real durationMs of 7 is read.
TEST(ProjectDocument, UnknownValuesAreSkippedWhateverTheyHold) {
  const auto project = read_project_json(
      R"({"sections":[{"a":[1,{"b":null}]}],"tracks":[{"id":"m","kind":"video","x":{"kind":"Nope"},
      "clips":[{"grade":{"durationMs":-1,"tracks":null},"id":"a","kind":"photo","durationMs":7}]}],"zz":-2.5e9})");
  ASSERT_TRUE(project.has_value()) << project.error().message;
  EXPECT_EQ(project->tracks.at(0).clips.at(0).duration_ms, 7u);
}

// Every key of every part, in the order the document lists them.
TEST(ProjectDocument, WriterGivesEveryKeyInOrder) {
  Clip clip;
  clip.id = "c1";
  clip.duration_ms = 5000;
  // Defaults are written out as well, nulls included. Real fields always carry a fraction or an
  // exponent (speed 1.0, brightness 0.0), while integer fields such as rotate and startMs are
  // written bare.
  EXPECT_EQ(
      write_project_json(project_of({track("main", TrackKind::Video, {clip})})),
      R"({"name":"","width":1920,"height":1080,"fps":30,"fadeInMs":0,"fadeOutMs":0,"tracks":[)"
      R"({"id":"main","kind":"video","name":"","muted":false,"hidden":false,"locked":false,"clips":[)"
      R"({"id":"c1","kind":"photo","assetId":null,"path":null,"baked":null,"label":"","startMs":0,)"
      R"("durationMs":5000,"inMs":0,"speed":1.0,"volume":1.0,"fadeInMs":0,"fadeOutMs":0,"effect":null,)"
      R"("transition":null,"keyframes":[],"text":null,"layout":null,"color":null,"hasAudio":false,)"
      R"("loopAudio":false,"duck":true,"fit":null,"focusX":null,"focusY":null,"brightness":0.0,)"
      R"("contrast":0.0,"saturation":0.0,"rotate":0,"flipH":false,"effectAmount":1.0,"fx":null,"mask":null,)"
      R"("sticker":null,"speedCurve":[],"reverse":false,"freeze":false,"keepPitch":true,"gradeLut":null,)"
      R"("sharpen":0.0,"vignette":0.0,"grain":0.0,"denoise":0.0,"stabilize":false,"chroma":null,"blend":null,)"
      R"("animIn":null,"animOut":null,"disabled":false,"angle":0.0,"canvasColor":null,"canvasBlur":0.0,)"
      R"("audioClean":false,"audioLevel":false}],"baked":[]}],"markers":[],"cover":null})");
  // The clip object holds 54 keys, so a key added to the writer also breaks the expected string
  // above until that string is updated.
  EXPECT_EQ(
      nlohmann::ordered_json::parse(write_project_json(project_of({track("", TrackKind::Video, {clip})})))
          .at("tracks")[0]
          .at("clips")[0]
          .size(),
      54u);

  Clip parts;
  parts.id = "p";
  parts.text = TextSpec{"Hola \"tú\"\n", 96, "#ffffff", 0.5, 0.45, "slide", true, "sys:X", 0.35};
  parts.layout = Layout{0.25, 0.75, 0.5, 0.9, -12.5};
  parts.mask = Mask{"heart", 0.5, 0.5, 0.6, 0.6, 0.1, true};
  parts.chroma = Chroma{"#00ff00", 0.4, 0.15};
  parts.keyframes = {Keyframe{0, 1.0, 0, 0}, Keyframe{5000, 1.18, 0.15, -0.1}};
  parts.transition = Transition{"fade", 700};
  parts.speed_curve = {1, 1e-7, 2.5e16};
  Project whole = project_of({track("t", TrackKind::Text, {parts})});
  whole.tracks[0].baked = {BakedFrame{"/b.png", 33}};
  whole.markers = {0, 1200};
  whole.cover = "/c.jpg";
  // Parsing into ordered_json and dumping again keeps the writer's key order. A number dumps as
  // 96.0 only if the writer emitted it as a real. These strings therefore check the order and
  // number type of each part, not the writer's exact spacing or escaping.
  const auto written = nlohmann::ordered_json::parse(write_project_json(whole));
  const auto& c = written.at("tracks")[0].at("clips")[0];
  EXPECT_EQ(
      c.at("text").dump(),
      R"({"content":"Hola \"tú\"\n","size":96.0,"color":"#ffffff","x":0.5,"y":0.45,"anim":"slide","band":true,)"
      R"("font":"sys:X","outline":0.35})");
  EXPECT_EQ(c.at("layout").dump(), R"({"x":0.25,"y":0.75,"scale":0.5,"opacity":0.9,"rotate":-12.5})");
  EXPECT_EQ(c.at("mask").dump(),
            R"({"shape":"heart","x":0.5,"y":0.5,"w":0.6,"h":0.6,"feather":0.1,"invert":true})");
  EXPECT_EQ(c.at("chroma").dump(), R"({"color":"#00ff00","similarity":0.4,"blend":0.15})");
  EXPECT_EQ(c.at("keyframes").dump(),
            R"([{"tMs":0,"scale":1.0,"x":0.0,"y":0.0},{"tMs":5000,"scale":1.18,"x":0.15,"y":-0.1}])");
  EXPECT_EQ(c.at("transition").dump(), R"({"kind":"fade","durationMs":700})");
  EXPECT_EQ(written.at("tracks")[0].at("baked").dump(), R"([{"path":"/b.png","ms":33}])");
  EXPECT_EQ(written.at("markers").dump(), "[0,1200]");
  // This check is on the writer's raw text: 1e-7 and 2.5e16 come out in exponent form, and 1 comes
  // out as 1.0.
  EXPECT_THAT(write_project_json(project_of({track("", TrackKind::Video, {parts})})),
              HasSubstr(R"("speedCurve":[1.0,1e-7,2.5e+16])"));
}

// For every fixture the reader accepts, writing and reading again must give an equal Project.
// Writing that result again must give identical text, so the written form is a fixed point.
TEST(ProjectDocument, WhatTheReaderAcceptsReadsBackEqualAfterWriting) {
  const auto outcomes = nlohmann::json::parse(read_file(kProjects / "outcomes.json"));
  for (const auto& [file, outcome] : outcomes.items()) {
    if (outcome == "refused") continue;
    SCOPED_TRACE(file);
    const auto first = read_project_json(read_file(kProjects / file));
    ASSERT_TRUE(first.has_value());
    const std::string text = write_project_json(*first);
    const auto again = read_project_json(text);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(write_project_json(*again), text);
  }
}

// NaN has no JSON number form, so it is written as null. The reader refuses null for speed, so a
// non-finite value cannot survive a save and load.
TEST(ProjectDocument, NonFiniteRealsAreWrittenAsNullWhichTheReaderRefuses) {
  Clip clip;
  clip.id = "c";
  clip.speed = std::numeric_limits<double>::quiet_NaN();
  const std::string text = write_project_json(project_of({track("m", TrackKind::Video, {clip})}));
  EXPECT_THAT(text, HasSubstr(R"("speed":null)"));
  EXPECT_FALSE(read_project_json(text).has_value());
}

// A transition overlaps a clip with the one before it by the smallest of three values: the
// transition length, half of the earlier clip and half of its own. 2000, 2000 and 1500 give 1500,
// so the second clip starts at 4000 - 1500 = 2500. Against 3000 the halves are both 2000, so it
// starts at 2000. In the 0, 10, 4000 case, half of 10 limits the 9000 fade to 5, so the last clip
// starts at 10 - 5 = 5.
TEST(ProjectTiming, MainLayoutOverlapsByTheShortestOfTransitionAndHalves) {
  auto clip = [](std::uint64_t ms, std::optional<Transition> transition = std::nullopt) {
    Clip c;
    c.duration_ms = ms;
    c.transition = std::move(transition);
    return c;
  };
  EXPECT_EQ(main_layout({clip(4000), clip(3000, Transition{"fade", 2000})}),
            (std::vector<MainSlot>{{0, 4000}, {2500, 3000}}));
  EXPECT_EQ(main_layout({clip(4000), clip(4000, Transition{"fade", 3000})}),
            (std::vector<MainSlot>{{0, 4000}, {2000, 4000}}));
  // A "cut" adds no overlap whatever its length. The first clip's transition has nothing before
  // it, so the second clip starts at 4000.
  EXPECT_EQ(main_layout({clip(4000, Transition{"fade", 1000}), clip(3000, Transition{"cut", 2000})}),
            (std::vector<MainSlot>{{0, 4000}, {4000, 3000}}));
  // A transition longer than the time before it never starts a clip before 0.
  EXPECT_EQ(main_layout({clip(0), clip(10), clip(4000, Transition{"fade", 9000})}),
            (std::vector<MainSlot>{{0, 0}, {0, 10}, {5, 4000}}));
  EXPECT_TRUE(main_layout({}).empty());
}

// Starting 5 below the largest u64 and lasting 1000 would wrap to 994 under plain addition; the
// end saturates at the maximum instead.
TEST(ProjectTiming, ClipsNearTheTopOfTheRangeDoNotWrapToAShortLength) {
  Clip late;
  late.start_ms = std::numeric_limits<std::uint64_t>::max() - 5;
  late.duration_ms = 1000;
  EXPECT_EQ(project_duration_ms({track("o", TrackKind::Overlay, {late})}),
            std::numeric_limits<std::uint64_t>::max());
}

// Video and overlay tracks share one limit of 50 between them, while audio and text each have
// their own 50. 26 + 25 = 51 breaks the shared limit, and that message wins over the audio and
// text messages even though those are also over. Audio is reported before text.
TEST(ProjectTiming, TrackLimitsPerFamily) {
  auto tracks = [](std::size_t video, std::size_t overlay, std::size_t audio, std::size_t text) {
    std::vector<Track> out;
    for (std::size_t i = 0; i < video; ++i) out.push_back(track("t", TrackKind::Video));
    for (std::size_t i = 0; i < overlay; ++i) out.push_back(track("t", TrackKind::Overlay));
    for (std::size_t i = 0; i < audio; ++i) out.push_back(track("t", TrackKind::Audio));
    for (std::size_t i = 0; i < text; ++i) out.push_back(track("t", TrackKind::Text));
    return out;
  };
  // 1 + 49 reaches exactly 50 and passes, as do 50 audio and 50 text tracks.
  EXPECT_EQ(check_track_limits(tracks(1, 49, 50, 50)), std::nullopt);
  EXPECT_EQ(check_track_limits(tracks(0, 51, 0, 0)), "caben hasta 50 pistas de video y capas");
  EXPECT_EQ(check_track_limits(tracks(26, 25, 51, 51)), "caben hasta 50 pistas de video y capas");
  EXPECT_EQ(check_track_limits(tracks(1, 0, 51, 51)), "caben hasta 50 pistas de audio");
  EXPECT_EQ(check_track_limits(tracks(1, 0, 0, 51)), "caben hasta 50 pistas de texto");
}

}  // namespace
}  // namespace lumivane::media
