#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "lumivane/core/identifier.h"

namespace lumivane::core {

// One face found in a photo. Box and measures are fractions (0..1).
struct Face {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  double sharpness = 0;
  double luma = 0;
  std::optional<double> eyes_open;  // absent when the eyes were not checked

  friend bool operator==(const Face&, const Face&) = default;
};

// The loupe-level measurements of a photo.
struct Detail {
  std::vector<Face> faces;
  std::uint32_t eyes_closed = 0;
  std::uint32_t eyes_checked = 0;
  double motion_blur = 0;
  double noise = 0;
  double color_cast = 0;
  double peak_sharpness = 0;
  bool face_cut = false;
  bool faces_checked = false;

  friend bool operator==(const Detail&, const Detail&) = default;
};

// The measurements of one photo in one session (the `signals` column of `analyses`).
struct ImageSignals {
  double sharpness = 0;
  double sharpness_raw = 0;
  double mean_luma = 0;
  double clipped_highlights = 0;
  double clipped_shadows = 0;
  double contrast = 0;
  std::string perceptual_hash;
  std::optional<Detail> detail;

  friend bool operator==(const ImageSignals&, const ImageSignals&) = default;
};

// The three parts of a score value (the `components` column of `scores`).
struct ScoreComponents {
  double sharpness = 0;
  double exposure = 0;
  double contrast = 0;

  friend bool operator==(const ScoreComponents&, const ScoreComponents&) = default;
};

// The score of one photo in one session as the session asset view reads it.
struct Score {
  double value = 0;
  ScoreComponents components;
  bool recommended = false;
  std::vector<std::string> reasons;
  std::string scorer_version;
  std::string scored_at;  // RFC 3339

  friend bool operator==(const Score&, const Score&) = default;
};

// The photographer's decision about one photo in one session.
enum class Verdict { Accepted, Rejected, Undecided };

// "ACCEPTED" and "REJECTED" exactly; every other text is Undecided.
Verdict parse_verdict(std::string_view text);

// "ACCEPTED", "REJECTED", "UNDECIDED".
std::string_view verdict_text(Verdict verdict);

// Writers of the stored and sent JSON forms: every key present in declared order (`eyesOpen` null when
// absent) except `detail`, which is left out, key and all, when the photo has none; non-finite floats are
// null.
nlohmann::ordered_json image_signals_to_json(const ImageSignals& signals);
nlohmann::ordered_json score_components_to_json(const ScoreComponents& components);
// The eight keys assetId, sessionId, value, components, recommended, reasons, scorerVersion, scoredAt.
nlohmann::ordered_json score_to_json(const Identifier& asset_id, const Identifier& session_id,
                                     const Score& score);

// The same values as compact text (core::write_json).
std::string write_image_signals(const ImageSignals& signals);
std::string write_score_components(const ScoreComponents& components);
std::string json_write_string_list(const std::vector<std::string>& items);

// Readers of stored JSON text. A record is an object (keys matched exactly, unknown keys skipped, a key given
// twice rejected) or an array of its field values in declared order; white space may surround the value and
// nothing else may follow it. The error is an English description for the log.
tl::expected<ImageSignals, std::string> read_image_signals(std::string_view text);
tl::expected<ScoreComponents, std::string> read_score_components(std::string_view text);
tl::expected<std::vector<std::string>, std::string> read_string_list_json(std::string_view text);

}  // namespace lumivane::core
