/*
 * Checks that the media and still metadata writers emit compact JSON with a fixed key order,
 * writing null for absent or non-finite values, and that the readers give back an equal record or
 * no record at all. Reader cases are table rows, each pairing an input text with a check callback
 * that a parameterized test runs against the reader's result. The rows pin down which JSON the
 * readers accept: the object form, a positional array form, whitespace around the value, and
 * unknown keys. They also pin down what makes the whole record fail: duplicate keys, wrong types,
 * out-of-range integers, trailing text. Smaller tests cover the video reader alone, optional
 * identifier parsing and the emptiness rule for still metadata.
 */
#include "lumivane/core/media_metadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace lumivane::core {
namespace {

// Every optional field is set, so the writer prints a real value under each of the four keys.
MediaMetadata full_media() {
  MediaMetadata m;
  m.container = "mov,mp4,m4a,3gp,3g2,mj2";
  m.duration_seconds = 12.5;
  m.video = VideoStreamInfo{"h264", 1920, 1080, 29.97, "yuv420p"};
  m.audio_stream_count = 2;
  return m;
}

// All twelve still fields hold values, so no key is written as null.
StillMetadata full_still() {
  StillMetadata s;
  s.pixel_width = 6000;
  s.pixel_height = 4000;
  s.captured_at = "2024-05-01T10:20:30+02:00";
  s.captured_at_has_offset = true;
  s.camera_make = "Canon";
  s.camera_model = "EOS R6";
  s.lens_model = "RF24-70mm F2.8 L IS USM";
  s.iso = 3200;
  s.exposure_seconds = 0.004;
  s.f_number = 2.8;
  s.focal_length_mm = 50.0;
  s.orientation = 6;
  return s;
}

// The expected text has no spaces, and the keys appear in declaration order rather than sorted
// order.
TEST(MediaMetadataWriter, KeysInOrderCompact) {
  EXPECT_EQ(
      write_media_metadata(full_media()).value(),
      R"({"container":"mov,mp4,m4a,3gp,3g2,mj2","durationSeconds":12.5,)"
      R"("video":{"codec":"h264","width":1920,"height":1080,"frameRate":29.97,"pixelFormat":"yuv420p"},)"
      R"("audioStreamCount":2})");
  // A default record still lists every key, as null; audioStreamCount prints 0 because the record
  // always has a count.
  EXPECT_EQ(write_media_metadata(MediaMetadata{}).value(),
            R"({"container":null,"durationSeconds":null,"video":null,"audioStreamCount":0})");
}

// NaN and infinity have no JSON number form, so they are written as null; reading that null back
// gives an absent value, so such a record does not round-trip equal.
TEST(MediaMetadataWriter, NonFiniteFloatsAreNullAndReadBackAbsent) {
  MediaMetadata m = full_media();
  m.duration_seconds = std::numeric_limits<double>::quiet_NaN();
  m.video->frame_rate = std::numeric_limits<double>::infinity();
  const std::string text = write_media_metadata(m).value();
  EXPECT_EQ(text,
            R"({"container":"mov,mp4,m4a,3gp,3g2,mj2","durationSeconds":null,)"
            R"("video":{"codec":"h264","width":1920,"height":1080,"frameRate":null,"pixelFormat":"yuv420p"},)"
            R"("audioStreamCount":2})");
  // The reader accepts the writer's null output, and frameRate inside the nested video object is
  // read as absent rather than rejected.
  const auto back = deserialize_media_metadata(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->duration_seconds.has_value());
  EXPECT_FALSE(back->video->frame_rate.has_value());
}

// capturedAtHasOffset is written as false, never null, even for a default record, while every
// other still key can be null; whole floats keep a trailing .0, as in 50.0.
TEST(StillMetadataWriter, TwelveKeysInOrder) {
  EXPECT_EQ(write_still_metadata(full_still()).value(),
            R"({"pixelWidth":6000,"pixelHeight":4000,"capturedAt":"2024-05-01T10:20:30+02:00",)"
            R"("capturedAtHasOffset":true,"cameraMake":"Canon","cameraModel":"EOS R6",)"
            R"("lensModel":"RF24-70mm F2.8 L IS USM","iso":3200,"exposureSeconds":0.004,"fNumber":2.8,)"
            R"("focalLengthMm":50.0,"orientation":6})");
  EXPECT_EQ(write_still_metadata(StillMetadata{}).value(),
            R"({"pixelWidth":null,"pixelHeight":null,"capturedAt":null,"capturedAtHasOffset":false,)"
            R"("cameraMake":null,"cameraModel":null,"lensModel":null,"iso":null,"exposureSeconds":null,)"
            R"("fNumber":null,"focalLengthMm":null,"orientation":null})");
}

// Only finite values are used here, because non-finite ones come back absent and would break
// equality.
TEST(MetadataRoundTrip, WrittenRecordsReadBackEqual) {
  for (const MediaMetadata& m : {full_media(), MediaMetadata{}}) {
    EXPECT_EQ(deserialize_media_metadata(write_media_metadata(m).value()), m);
  }
  // These values probe number formatting: 1e-7 is tiny, and 2.5e16 lies above 2^53, so the written
  // text must read back to the same double. 65535 is the largest orientation the reader accepts,
  // and iso is the largest 32-bit unsigned value.
  StillMetadata odd = full_still();
  odd.exposure_seconds = 1e-7;
  odd.focal_length_mm = 2.5e16;
  odd.orientation = 65535;
  odd.iso = std::numeric_limits<std::uint32_t>::max();
  for (const StillMetadata& s : {full_still(), StillMetadata{}, odd}) {
    EXPECT_EQ(deserialize_still_metadata(write_still_metadata(s).value()), s);
  }
}

// The name becomes the test's suffix; a text of nullopt models a column with no value, and check
// receives whatever the reader returns.
struct MediaRow {
  const char* name;
  std::optional<std::string> text;
  std::function<void(const std::optional<MediaMetadata>&)> check;
};

void absent(const std::optional<MediaMetadata>& m) {
  EXPECT_FALSE(m.has_value());
}
// The record must be present and equal to a default one, meaning only the required count was read
// and every optional field stayed absent.
void bare(const std::optional<MediaMetadata>& m) {
  EXPECT_EQ(m, MediaMetadata{});
}

// Taken together, the rows show several rules. audioStreamCount is required and must be a plain
// non-negative integer literal that fits 32 bits, so 1.0, 1e0 and 4294967296 are refused. A key
// may appear once per object but may repeat in separate objects, and key case matters. Unknown
// keys are skipped at any depth. Anything after the value makes the whole text fail.
const MediaRow kMediaRows[] = {
    {"null_column", std::nullopt, absent},
    {"empty_text", "", absent},
    {"empty_object_lacks_count", "{}", absent},
    {"only_count", R"({"audioStreamCount":0})", bare},
    {"surrounding_white_space", " \t\r\n{\"audioStreamCount\":0}\n ", bare},
    {"trailing_text", R"({"audioStreamCount":0} x)", absent},
    {"two_values", R"({"audioStreamCount":0}{})", absent},
    {"byte_order_mark", "\xEF\xBB\xBF{\"audioStreamCount\":0}", absent},
    {"duplicate_key", R"({"audioStreamCount":0,"audioStreamCount":1})", absent},
    {"duplicate_key_in_video", R"({"audioStreamCount":0,"video":{"width":1,"height":2,"width":3}})", absent},
    {"same_key_in_separate_objects",
     R"({"video":{"width":1,"height":2},"audioStreamCount":0,"x":{"width":5}})",
     [](const auto& m) {
       // Fails early if the record is missing, so the next line does not dereference an empty
       // optional.
       ASSERT_TRUE(m.has_value());
       // The width 5 under the unknown key x must not overwrite the video width of 1.
       EXPECT_EQ(m->video->width, 1u);
     }},
    {"key_case_matters", R"({"AudioStreamCount":0})", absent},
    {"unknown_keys_skipped", R"({"audioStreamCount":0,"extra":{"deep":[1,{"a":null}]},"n":-1.5})", bare},
    {"count_negative", R"({"audioStreamCount":-1})", absent},
    {"count_fraction", R"({"audioStreamCount":1.0})", absent},
    {"count_exponent", R"({"audioStreamCount":1e0})", absent},
    {"count_too_large", R"({"audioStreamCount":4294967296})", absent},
    {"count_max", R"({"audioStreamCount":4294967295})",
     [](const auto& m) { EXPECT_EQ(m.value().audio_stream_count, 4294967295u); }},
    {"count_null", R"({"audioStreamCount":null})", absent},
    {"container_number", R"({"audioStreamCount":0,"container":5})", absent},
    {"duration_text", R"({"audioStreamCount":0,"durationSeconds":"1"})", absent},
    {"duration_integer", R"({"audioStreamCount":0,"durationSeconds":3})",
     [](const auto& m) { EXPECT_EQ(m.value().duration_seconds, 3.0); }},
    {"video_null", R"({"audioStreamCount":1,"video":null})",
     [](const auto& m) {
       // Here video is null, which is allowed, and the rest of the record is still read.
       ASSERT_TRUE(m.has_value());
       EXPECT_FALSE(m->video.has_value());
       EXPECT_EQ(m->audio_stream_count, 1u);
     }},
    {"video_without_height", R"({"audioStreamCount":0,"video":{"width":640}})", absent},
    {"video_minimal", R"({"audioStreamCount":0,"video":{"width":640,"height":480}})",
     [](const auto& m) {
       // Width and height are the only required video keys; codec, frame rate and pixel format
       // stay absent.
       EXPECT_EQ(m.value().video, (VideoStreamInfo{std::nullopt, 640, 480, std::nullopt, std::nullopt}));
     }},
    {"video_not_object", R"({"audioStreamCount":0,"video":true})", absent},
    {"array_form", R"(["mp4",1.5,null,2])",
     [](const auto& m) {
       // In the positional form the order is container, duration, video, count, and exactly four
       // entries are required.
       EXPECT_EQ(m, (MediaMetadata{"mp4", 1.5, std::nullopt, 2}));
     }},
    {"array_form_nested_video", R"(["mp4",1.5,["h264",640,480,25,"yuv420p"],2])",
     [](const auto& m) {
       // A nested video array is read positionally as codec, width, height, frame rate, pixel
       // format; the integer 25 becomes the double 25.0.
       EXPECT_EQ(m.value().video, (VideoStreamInfo{"h264", 640, 480, 25.0, "yuv420p"}));
     }},
    {"array_too_short", R"(["mp4",1.5,null])", absent},
    {"array_too_long", R"(["mp4",1.5,null,2,0])", absent},
    {"top_level_null", "null", absent},
    {"top_level_string", R"("x")", absent},
    {"invalid_utf8_in_string", "{\"audioStreamCount\":0,\"container\":\"\xFF\"}", absent},
    {"truncated", R"({"audioStreamCount":0)", absent},
};

class MediaReaderTest : public ::testing::TestWithParam<MediaRow> {};

// Each row's text goes through the reader and its own callback judges the result.
TEST_P(MediaReaderTest, ReadsOrGivesNoRecord) {
  GetParam().check(deserialize_media_metadata(GetParam().text));
}

// Row names become test names, which googletest accepts only if they are letters, digits and
// underscores, hence the underscored row names.
INSTANTIATE_TEST_SUITE_P(Texts, MediaReaderTest, ::testing::ValuesIn(kMediaRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MediaReader, DeepNestingIsRefusedWithoutCrashing) {
  // 100000 nested brackets under an unknown key must produce no record rather than exhausting the
  // stack, while 20 levels still parse, so the depth limit lies between the two.
  const std::string deep =
      R"({"audioStreamCount":0,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(deserialize_media_metadata(deep).has_value());
  const std::string shallow =
      R"({"audioStreamCount":0,"x":)" + std::string(20, '[') + std::string(20, ']') + "}";
  EXPECT_TRUE(deserialize_media_metadata(shallow).has_value());
}

struct StillRow {
  const char* name;
  std::optional<std::string> text;
  std::function<void(const std::optional<StillMetadata>&)> check;
};

void no_still(const std::optional<StillMetadata>& s) {
  EXPECT_FALSE(s.has_value());
}

// Still reading differs from media reading: {} is a valid empty record because no key is required.
// capturedAtHasOffset must be a boolean, and null is refused for it alone. Dimensions must be
// non-negative integer literals, and orientation must fit 16 bits, so 65535 passes and 65536
// fails.
const StillRow kStillRows[] = {
    {"null_column", std::nullopt, no_still},
    {"not_json", "EXIF", no_still},
    {"empty_object_is_empty_record", "{}", [](const auto& s) { EXPECT_EQ(s, StillMetadata{}); }},
    {"offset_flag_null", R"({"capturedAtHasOffset":null})", no_still},
    {"offset_flag_number", R"({"capturedAtHasOffset":1})", no_still},
    {"width_fraction", R"({"pixelWidth":4000.0})", no_still},
    {"width_negative", R"({"pixelWidth":-1})", no_still},
    {"f_number_integer", R"({"fNumber":8})", [](const auto& s) { EXPECT_EQ(s.value().f_number, 8.0); }},
    {"orientation_max", R"({"orientation":65535})",
     [](const auto& s) { EXPECT_EQ(s.value().orientation, 65535); }},
    {"orientation_too_large", R"({"orientation":65536})", no_still},
    {"iso_null", R"({"iso":null,"cameraMake":"Nikon"})",
     [](const auto& s) {
       // A null iso counts as absent rather than as an error, and the other keys are still read.
       ASSERT_TRUE(s.has_value());
       EXPECT_FALSE(s->iso.has_value());
       EXPECT_EQ(s->camera_make, "Nikon");
     }},
    {"array_of_twelve", R"([6000,4000,"2024-05-01T10:20:30",false,"Canon",null,null,100,0.5,4,35,1])",
     [](const auto& s) {
       // The twelve positions follow the writer's key order, so the last entry, 1, is the
       // orientation.
       ASSERT_TRUE(s.has_value());
       EXPECT_EQ(s->pixel_width, 6000u);
       EXPECT_EQ(s->captured_at, "2024-05-01T10:20:30");
       EXPECT_EQ(s->focal_length_mm, 35.0);
       EXPECT_EQ(s->orientation, 1);
     }},
    {"array_of_eleven", R"([6000,4000,"2024-05-01T10:20:30",false,"Canon",null,null,100,0.5,4,35])",
     no_still},
};

class StillReaderTest : public ::testing::TestWithParam<StillRow> {};

TEST_P(StillReaderTest, ReadsOrGivesNoRecord) {
  GetParam().check(deserialize_still_metadata(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Texts, StillReaderTest, ::testing::ValuesIn(kStillRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The still reader keeps no unknown keys, so reading a record and writing it again loses rating.
TEST(StillReader, UnknownKeyIsDroppedByTheNextWrite) {
  const auto read = deserialize_still_metadata(R"({"cameraMake":"Sony","rating":5})");
  ASSERT_TRUE(read.has_value());
  const std::string written = write_still_metadata(*read).value();
  EXPECT_EQ(written.find("rating"), std::string::npos);
  EXPECT_NE(written.find(R"("cameraMake":"Sony")"), std::string::npos);
}

TEST(VideoStreamReader, NullMeansNoStream) {
  // A null text gives no stream, the same way a null video key in a media record does.
  EXPECT_FALSE(deserialize_video_stream_info("null").has_value());
  // As in the media rows, only width and height are needed.
  EXPECT_EQ(deserialize_video_stream_info(R"({"width":2,"height":3})"),
            (VideoStreamInfo{std::nullopt, 2, 3, std::nullopt, std::nullopt}));
}

// A missing text, an empty text and a non-identifier text all give no id.
TEST(ParseOptionalId, AbsentOrMalformedIsNone) {
  EXPECT_FALSE(parse_optional_id(std::nullopt).has_value());
  EXPECT_FALSE(parse_optional_id("").has_value());
  EXPECT_FALSE(parse_optional_id("catalog-1").has_value());
  // Uppercase input is accepted, and identifier_text returns the canonical lowercase hyphenated
  // form.
  const auto id = parse_optional_id("F81D4FAE-7DEC-11D0-A765-00A0C91E6BF6");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(identifier_text(*id), "f81d4fae-7dec-11d0-a765-00a0c91e6bf6");
}

// Setting any one of the twelve facts makes the metadata non-empty.
TEST(IsEmptyMetadata, AnySingleFactCounts) {
  EXPECT_TRUE(is_empty_metadata(StillMetadata{}));
  // Each setter changes exactly one fact. A width of 0 still counts, so emptiness depends on
  // whether a value is present, not on what it is.
  const std::function<void(StillMetadata&)> setters[] = {
      [](StillMetadata& s) { s.pixel_width = 0; },
      [](StillMetadata& s) { s.pixel_height = 1; },
      [](StillMetadata& s) { s.captured_at = "2024-05-01T10:20:30"; },
      [](StillMetadata& s) { s.captured_at_has_offset = true; },
      [](StillMetadata& s) { s.camera_make = "Canon"; },
      [](StillMetadata& s) { s.camera_model = "R6"; },
      [](StillMetadata& s) { s.lens_model = "50mm"; },
      [](StillMetadata& s) { s.iso = 100; },
      [](StillMetadata& s) { s.exposure_seconds = 0.01; },
      [](StillMetadata& s) { s.f_number = 1.8; },
      [](StillMetadata& s) { s.focal_length_mm = 50.0; },
      [](StillMetadata& s) { s.orientation = 1; },
  };
  // Each setter runs on a fresh default record, so a failure points at that one fact through its
  // index.
  for (std::size_t i = 0; i < std::size(setters); ++i) {
    StillMetadata s;
    setters[i](s);
    EXPECT_FALSE(is_empty_metadata(s)) << "fact " << i;
  }
}

}  // namespace
}  // namespace lumivane::core
