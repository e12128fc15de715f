/*
 * Reads and writes the JSON forms of image signals, score components and string lists. Reading
 * first goes through parse_strict, which rejects a byte-order mark, duplicate keys and any parse
 * error. read_record then fills a record from a table of FieldSpec entries whose readers check
 * each value's JSON type, accepting either an object keyed by name or an array in table order.
 * Error texts gain a record-name prefix at each level as they return outward. Writing builds
 * ordered_json objects, so keys come out in assignment order, and passes them to write_json.
 */
#include "lumivane/core/measurement.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "lumivane/core/json_writer.h"

namespace lumivane::core {

namespace {

using Json = nlohmann::json;
using ReadResult = tl::expected<void, std::string>;

// One value, JSON white space around it, no byte-order mark, no key twice in one object.
tl::expected<Json, std::string> parse_strict(std::string_view text) {
  // Checked before parsing, so a leading byte-order mark is always rejected with its own message.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return tl::make_unexpected(std::string("unexpected byte-order mark"));
  }
  std::string duplicate;
  // Holds one key set per open object, pushed on object_start and popped on object_end. The same
  // key in sibling or nested objects is therefore allowed, while a repeat inside one object is
  // caught.
  std::vector<std::set<std::string>> keys_per_object;
  const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys_per_object.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!keys_per_object.empty()) keys_per_object.pop_back();
        break;
      case Json::parse_event_t::key:
        // Only the first duplicate is recorded. The callback always returns true, so parsing runs
        // on and the duplicate is reported only after a successful parse.
        if (!keys_per_object.empty() && parsed.is_string() && duplicate.empty() &&
            !keys_per_object.back().insert(parsed.get<std::string>()).second) {
          duplicate = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    // With allow_exceptions true, malformed text throws, and the catch below turns the library's
    // message into the error. A syntax error therefore wins over a duplicate key.
    Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/true);
    if (!duplicate.empty()) {
      return tl::make_unexpected("duplicate field `" + duplicate + "`");
    }
    return value;
  } catch (const std::exception& e) {
    return tl::make_unexpected(std::string(e.what()));
  }
}

// Any JSON number is accepted, integer or float, and converted to double.
ReadResult read_float(const Json& v, std::string_view name, double& out) {
  if (!v.is_number()) {
    return tl::make_unexpected("field `" + std::string(name) + "`: expected a number");
  }
  out = v.get<double>();
  return {};
}

// Null clears the value. A missing key leaves the Record{} default, because the reader is never
// called.
ReadResult read_optional_float(const Json& v, std::string_view name, std::optional<double>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  double d = 0;
  auto r = read_float(v, name, d);
  if (r) out = d;
  return r;
}

ReadResult read_u32(const Json& v, std::string_view name, std::uint32_t& out) {
  // Unsigned JSON integers up to 4294967295 pass and 4294967296 fails. A signed integer passes
  // only when it equals zero, and floats such as 1.0 never pass.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
    return {};
  }
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() == 0) {
    out = 0;
    return {};
  }
  return tl::make_unexpected("field `" + std::string(name) + "`: expected an unsigned 32-bit integer");
}

ReadResult read_bool(const Json& v, std::string_view name, bool& out) {
  if (!v.is_boolean()) {
    return tl::make_unexpected("field `" + std::string(name) + "`: expected a boolean");
  }
  out = v.get<bool>();
  return {};
}

ReadResult read_string(const Json& v, std::string_view name, std::string& out) {
  if (!v.is_string()) {
    return tl::make_unexpected("field `" + std::string(name) + "`: expected a string");
  }
  out = v.get<std::string>();
  return {};
}

// Each table entry gives the key used in the object form, whether the object form requires it, and
// a reader that checks the JSON type and stores into the record.
template <class Record>
struct FieldSpec {
  std::string_view name;
  bool required;
  std::function<ReadResult(const Json&, Record&)> read;
};

// A record as an object with exactly-matched keys, or as an array of its field values in declared order.
// `min_array` lets a trailing optional field be left out of the array form.
template <class Record>
tl::expected<Record, std::string> read_record(const Json& value, std::string_view record_name,
                                              const std::vector<FieldSpec<Record>>& fields,
                                              std::size_t min_array) {
  // Value-initialised, so fields that are never read keep their defaults.
  Record record{};
  if (value.is_array()) {
    // Array elements map to table entries by position, so table order is array order. With
    // min_array below the table size, trailing entries may be missing and keep defaults. The
    // message states the full count either way.
    if (value.size() < min_array || value.size() > fields.size()) {
      return tl::make_unexpected(std::string(record_name) + ": expected an array of " +
                                 std::to_string(fields.size()) + " elements");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto r = fields[i].read(value[i], record); !r) {
        return tl::make_unexpected(std::string(record_name) + ": " + r.error());
      }
    }
    return record;
  }
  if (!value.is_object()) {
    return tl::make_unexpected(std::string(record_name) + ": expected an object or an array");
  }
  std::vector<bool> seen(fields.size(), false);
  // Keys not in the table are skipped without error. For text from parse_strict no key repeats, so
  // each entry is read at most once per object.
  for (const auto& [key, member] : value.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name == key) {
        if (auto r = fields[i].read(member, record); !r) {
          return tl::make_unexpected(std::string(record_name) + ": " + r.error());
        }
        seen[i] = true;
        break;
      }
    }
  }
  // The required flag is checked only in the object form; the array form relies on min_array
  // instead.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) {
      return tl::make_unexpected(std::string(record_name) + ": missing field `" +
                                 std::string(fields[i].name) + "`");
    }
  }
  return record;
}

tl::expected<Face, std::string> read_face(const Json& value) {
  // Static, so the table of std::function readers is built once on first use. min_array equals the
  // table size, so the array form needs all seven values and eyesOpen must be present there, even
  // if null.
  static const std::vector<FieldSpec<Face>> fields{
      {"x", true, [](const Json& v, Face& r) { return read_float(v, "x", r.x); }},
      {"y", true, [](const Json& v, Face& r) { return read_float(v, "y", r.y); }},
      {"w", true, [](const Json& v, Face& r) { return read_float(v, "w", r.w); }},
      {"h", true, [](const Json& v, Face& r) { return read_float(v, "h", r.h); }},
      {"sharpness", true, [](const Json& v, Face& r) { return read_float(v, "sharpness", r.sharpness); }},
      {"luma", true, [](const Json& v, Face& r) { return read_float(v, "luma", r.luma); }},
      {"eyesOpen", false,
       [](const Json& v, Face& r) { return read_optional_float(v, "eyesOpen", r.eyes_open); }},
  };
  return read_record<Face>(value, "Face", fields, fields.size());
}

tl::expected<Detail, std::string> read_detail(const Json& value) {
  static const std::vector<FieldSpec<Detail>> fields{
      {"faces", true,
       [](const Json& v, Detail& r) -> ReadResult {
         // The faces array replaces any earlier content. The first bad face fails the whole
         // Detail, and its Face error is passed up unchanged.
         if (!v.is_array()) return tl::make_unexpected(std::string("field `faces`: expected an array"));
         r.faces.clear();
         for (const Json& element : v) {
           auto face = read_face(element);
           if (!face) return tl::make_unexpected(face.error());
           r.faces.push_back(*face);
         }
         return {};
       }},
      {"eyesClosed", true, [](const Json& v, Detail& r) { return read_u32(v, "eyesClosed", r.eyes_closed); }},
      {"eyesChecked", true,
       [](const Json& v, Detail& r) { return read_u32(v, "eyesChecked", r.eyes_checked); }},
      {"motionBlur", true,
       [](const Json& v, Detail& r) { return read_float(v, "motionBlur", r.motion_blur); }},
      {"noise", true, [](const Json& v, Detail& r) { return read_float(v, "noise", r.noise); }},
      {"colorCast", true, [](const Json& v, Detail& r) { return read_float(v, "colorCast", r.color_cast); }},
      {"peakSharpness", true,
       [](const Json& v, Detail& r) { return read_float(v, "peakSharpness", r.peak_sharpness); }},
      {"faceCut", true, [](const Json& v, Detail& r) { return read_bool(v, "faceCut", r.face_cut); }},
      {"facesChecked", true,
       [](const Json& v, Detail& r) { return read_bool(v, "facesChecked", r.faces_checked); }},
  };
  // Errors nest by prefix. A non-number face x inside detail reaches the caller as ImageSignals:
  // Detail: Face: field `x`: expected a number, because each read_record adds its record name and
  // the lambdas pass errors through.
  return read_record<Detail>(value, "Detail", fields, fields.size());
}

}  // namespace

// This is an exact, case-sensitive match; any other text, lowercase included, maps to Undecided.
Verdict parse_verdict(std::string_view text) {
  if (text == "ACCEPTED") return Verdict::Accepted;
  if (text == "REJECTED") return Verdict::Rejected;
  return Verdict::Undecided;
}

std::string_view verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::Accepted:
      return "ACCEPTED";
    case Verdict::Rejected:
      return "REJECTED";
    case Verdict::Undecided:
      break;
  }
  // Reached for Undecided and for any value outside the enumerators.
  return "UNDECIDED";
}

tl::expected<ImageSignals, std::string> read_image_signals(std::string_view text) {
  static const std::vector<FieldSpec<ImageSignals>> fields{
      {"sharpness", true,
       [](const Json& v, ImageSignals& r) { return read_float(v, "sharpness", r.sharpness); }},
      {"sharpnessRaw", true,
       [](const Json& v, ImageSignals& r) { return read_float(v, "sharpnessRaw", r.sharpness_raw); }},
      {"meanLuma", true,
       [](const Json& v, ImageSignals& r) { return read_float(v, "meanLuma", r.mean_luma); }},
      {"clippedHighlights", true,
       [](const Json& v, ImageSignals& r) {
         return read_float(v, "clippedHighlights", r.clipped_highlights);
       }},
      {"clippedShadows", true,
       [](const Json& v, ImageSignals& r) { return read_float(v, "clippedShadows", r.clipped_shadows); }},
      {"contrast", true,
       [](const Json& v, ImageSignals& r) { return read_float(v, "contrast", r.contrast); }},
      {"perceptualHash", true,
       [](const Json& v, ImageSignals& r) { return read_string(v, "perceptualHash", r.perceptual_hash); }},
      {"detail", false,
       [](const Json& v, ImageSignals& r) -> ReadResult {
         // Null and a missing key both leave detail empty. Any other value must be a complete
         // Detail, as an object or an array.
         if (v.is_null()) {
           r.detail.reset();
           return {};
         }
         auto detail = read_detail(v);
         if (!detail) return tl::make_unexpected(detail.error());
         r.detail = std::move(*detail);
         return {};
       }},
  };
  auto value = parse_strict(text);
  if (!value) return tl::make_unexpected(value.error());
  // min_array is one less than the table size, so the array form may omit the trailing detail:
  // seven or eight elements are accepted.
  return read_record<ImageSignals>(*value, "ImageSignals", fields, fields.size() - 1);
}

tl::expected<ScoreComponents, std::string> read_score_components(std::string_view text) {
  static const std::vector<FieldSpec<ScoreComponents>> fields{
      {"sharpness", true,
       [](const Json& v, ScoreComponents& r) { return read_float(v, "sharpness", r.sharpness); }},
      {"exposure", true,
       [](const Json& v, ScoreComponents& r) { return read_float(v, "exposure", r.exposure); }},
      {"contrast", true,
       [](const Json& v, ScoreComponents& r) { return read_float(v, "contrast", r.contrast); }},
  };
  auto value = parse_strict(text);
  if (!value) return tl::make_unexpected(value.error());
  return read_record<ScoreComponents>(*value, "ScoreComponents", fields, fields.size());
}

// An empty array gives an empty list. One non-string element fails the whole list with no partial
// result.
tl::expected<std::vector<std::string>, std::string> read_string_list_json(std::string_view text) {
  auto value = parse_strict(text);
  if (!value) return tl::make_unexpected(value.error());
  if (!value->is_array()) return tl::make_unexpected(std::string("expected an array of strings"));
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const Json& element : *value) {
    if (!element.is_string()) return tl::make_unexpected(std::string("expected an array of strings"));
    out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace lumivane::core

namespace lumivane::core {

namespace {
using OrderedJson = nlohmann::ordered_json;

// eyesOpen is always written, as null when absent, so each face has the same seven keys in this
// order.
OrderedJson face_to_json(const Face& face) {
  OrderedJson out = OrderedJson::object();
  out["x"] = face.x;
  out["y"] = face.y;
  out["w"] = face.w;
  out["h"] = face.h;
  out["sharpness"] = face.sharpness;
  out["luma"] = face.luma;
  out["eyesOpen"] = face.eyes_open ? OrderedJson(*face.eyes_open) : OrderedJson(nullptr);
  return out;
}

OrderedJson detail_to_json(const Detail& detail) {
  OrderedJson faces = OrderedJson::array();
  for (const Face& face : detail.faces) faces.push_back(face_to_json(face));
  OrderedJson out = OrderedJson::object();
  out["faces"] = std::move(faces);
  out["eyesClosed"] = detail.eyes_closed;
  out["eyesChecked"] = detail.eyes_checked;
  out["motionBlur"] = detail.motion_blur;
  out["noise"] = detail.noise;
  out["colorCast"] = detail.color_cast;
  out["peakSharpness"] = detail.peak_sharpness;
  out["faceCut"] = detail.face_cut;
  out["facesChecked"] = detail.faces_checked;
  return out;
}
}  // namespace

// Unlike eyesOpen, detail is left out entirely when absent; read_image_signals accepts both that
// and null.
OrderedJson image_signals_to_json(const ImageSignals& signals) {
  OrderedJson out = OrderedJson::object();
  out["sharpness"] = signals.sharpness;
  out["sharpnessRaw"] = signals.sharpness_raw;
  out["meanLuma"] = signals.mean_luma;
  out["clippedHighlights"] = signals.clipped_highlights;
  out["clippedShadows"] = signals.clipped_shadows;
  out["contrast"] = signals.contrast;
  out["perceptualHash"] = signals.perceptual_hash;
  if (signals.detail) out["detail"] = detail_to_json(*signals.detail);
  return out;
}

OrderedJson score_components_to_json(const ScoreComponents& components) {
  OrderedJson out = OrderedJson::object();
  out["sharpness"] = components.sharpness;
  out["exposure"] = components.exposure;
  out["contrast"] = components.contrast;
  return out;
}

// Identifiers are written as text through identifier_text. components is nested as the same object
// score_components_to_json writes on its own.
OrderedJson score_to_json(const Identifier& asset_id, const Identifier& session_id, const Score& score) {
  OrderedJson out = OrderedJson::object();
  out["assetId"] = identifier_text(asset_id);
  out["sessionId"] = identifier_text(session_id);
  out["value"] = score.value;
  out["components"] = score_components_to_json(score.components);
  out["recommended"] = score.recommended;
  out["reasons"] = score.reasons;
  out["scorerVersion"] = score.scorer_version;
  out["scoredAt"] = score.scored_at;
  return out;
}

std::string write_image_signals(const ImageSignals& signals) {
  return write_json(image_signals_to_json(signals));
}

std::string write_score_components(const ScoreComponents& components) {
  return write_json(score_components_to_json(components));
}

// Writes the list as a JSON array of strings, the form read_string_list_json reads back.
std::string json_write_string_list(const std::vector<std::string>& items) {
  return write_json(OrderedJson(items));
}

}  // namespace lumivane::core
