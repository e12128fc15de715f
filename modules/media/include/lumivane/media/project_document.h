#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

// The video project document: one timeline as the editor page writes it. The back end reads it to check,
// list, time and render it, and writes one only when it builds a project itself. Keys only the page uses are
// not part of this model: storage keeps the page's text, never a rewrite of these values.
namespace lumivane::media {

enum class ClipKind { Photo, Video, Text, Audio, Color };
enum class TrackKind { Video, Overlay, Text, Audio };

struct TextSpec {
  std::string content;
  double size = 72.0;
  std::string color = "#ffffff";
  double x = 0.5;
  double y = 0.82;
  std::string anim = "fade";
  bool band = false;
  std::optional<std::string> font;
  double outline = 0.0;

  friend bool operator==(const TextSpec&, const TextSpec&) = default;
};

struct Layout {
  double x = 0.5;
  double y = 0.5;
  double scale = 0.35;
  double opacity = 1.0;
  double rotate = 0.0;

  friend bool operator==(const Layout&, const Layout&) = default;
};

struct Mask {
  std::string shape;
  double x = 0.5;
  double y = 0.5;
  double w = 0.5;
  double h = 0.5;
  double feather = 0.0;
  bool invert = false;

  friend bool operator==(const Mask&, const Mask&) = default;
};

struct Chroma {
  std::string color;
  double similarity = 0.5;
  double blend = 0.0;

  friend bool operator==(const Chroma&, const Chroma&) = default;
};

struct Keyframe {
  std::uint64_t t_ms = 0;
  double scale = 1.0;
  double x = 0.0;
  double y = 0.0;

  friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

// A clip's transition into it, or its entrance or exit animation.
struct Transition {
  std::string kind;
  std::uint64_t duration_ms = 0;

  friend bool operator==(const Transition&, const Transition&) = default;
};

// One finished picture of a text track, shown for `ms` after the previous one.
struct BakedFrame {
  std::string path;
  std::uint64_t ms = 0;

  friend bool operator==(const BakedFrame&, const BakedFrame&) = default;
};

struct Clip {
  std::string id;
  ClipKind kind = ClipKind::Photo;
  std::optional<std::string> asset_id;
  std::optional<std::string> path;
  std::optional<std::string> baked;
  std::string label;
  std::uint64_t start_ms = 0;
  std::uint64_t duration_ms = 0;
  std::uint64_t in_ms = 0;
  double speed = 1.0;
  double volume = 1.0;
  std::uint64_t fade_in_ms = 0;
  std::uint64_t fade_out_ms = 0;
  std::optional<std::string> effect;
  std::optional<Transition> transition;
  std::vector<Keyframe> keyframes;
  std::optional<TextSpec> text;
  std::optional<Layout> layout;
  std::optional<std::string> color;
  bool has_audio = false;
  bool loop_audio = false;
  bool duck = true;
  std::optional<std::string> fit;
  std::optional<double> focus_x;
  std::optional<double> focus_y;
  double brightness = 0.0;
  double contrast = 0.0;
  double saturation = 0.0;
  std::uint32_t rotate = 0;
  bool flip_h = false;
  double effect_amount = 1.0;
  std::optional<std::string> fx;
  std::optional<Mask> mask;
  std::optional<std::string> sticker;
  std::vector<double> speed_curve;
  bool reverse = false;
  bool freeze = false;
  bool keep_pitch = true;
  std::optional<std::string> grade_lut;
  double sharpen = 0.0;
  double vignette = 0.0;
  double grain = 0.0;
  double denoise = 0.0;
  bool stabilize = false;
  std::optional<Chroma> chroma;
  std::optional<std::string> blend;
  std::optional<Transition> anim_in;
  std::optional<Transition> anim_out;
  bool disabled = false;
  double angle = 0.0;
  std::optional<std::string> canvas_color;
  double canvas_blur = 0.0;
  bool audio_clean = false;
  bool audio_level = false;

  friend bool operator==(const Clip&, const Clip&) = default;
};

struct Track {
  std::string id;
  TrackKind kind = TrackKind::Video;
  std::string name;
  bool muted = false;
  bool hidden = false;
  bool locked = false;
  std::vector<Clip> clips;
  std::vector<BakedFrame> baked;

  friend bool operator==(const Track&, const Track&) = default;
};

struct Project {
  std::string name;
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
  std::uint32_t fps = 30;
  std::uint64_t fade_in_ms = 0;
  std::uint64_t fade_out_ms = 0;
  std::vector<Track> tracks;
  std::vector<std::uint64_t> markers;
  std::optional<std::string> cover;

  friend bool operator==(const Project&, const Project&) = default;
};

std::string_view clip_kind_text(ClipKind kind);
std::string_view track_kind_text(TrackKind kind);

// Why a text is not a project: the key missing or repeated, or the value found and the type wanted, with the
// line and column (both from 1) where the reader stopped.
struct ProjectFormatError {
  std::string message;
};

// Reads the document strictly: unknown keys are skipped, a known key must hold its own type (whole numbers
// without fraction or exponent, not negative, in range, for u32 and u64 keys), null only where the key may be
// absent, no key twice, every required key present. The first problem fails the whole text.
tl::expected<Project, ProjectFormatError> read_project_json(std::string_view text);

// Compact JSON of every key of the model, in the document's key order; absent values as null, empty lists
// as []. Reals in their shortest round-trip form with ".0" kept on whole values; non-finite reals as null.
std::string write_project_json(const Project& project);

}  // namespace lumivane::media
