// Reading and writing the video project document. One table of keys per object drives both directions, so
// the reader's key set and the writer's key order cannot drift apart.
#include <array>
#include <charconv>
#include <cstddef>
#include <iterator>
#include <limits>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lumivane/core/json_writer.h"
#include "lumivane/media/project_document.h"

namespace lumivane::media {

// These strings are the JSON spellings, and clip_kind_from reverses them by scanning, so editing
// one here changes both the reader and the writer.
std::string_view clip_kind_text(ClipKind kind) {
  switch (kind) {
    case ClipKind::Photo:
      return "photo";
    case ClipKind::Video:
      return "video";
    case ClipKind::Text:
      return "text";
    case ClipKind::Audio:
      return "audio";
    case ClipKind::Color:
      return "color";
  }
  // Fallback for a value outside the enumerators, for example one produced by a cast.
  return "photo";
}

std::string_view track_kind_text(TrackKind kind) {
  switch (kind) {
    case TrackKind::Video:
      return "video";
    case TrackKind::Overlay:
      return "overlay";
    case TrackKind::Text:
      return "text";
    case TrackKind::Audio:
      return "audio";
  }
  return "video";
}

namespace {

// Linear scan over all five kinds; an unknown string yields nullopt, which the reader reports as a
// mismatch.
std::optional<ClipKind> clip_kind_from(std::string_view text) {
  for (ClipKind kind : {ClipKind::Photo, ClipKind::Video, ClipKind::Text, ClipKind::Audio, ClipKind::Color}) {
    if (clip_kind_text(kind) == text) return kind;
  }
  return std::nullopt;
}

std::optional<TrackKind> track_kind_from(std::string_view text) {
  for (TrackKind kind : {TrackKind::Video, TrackKind::Overlay, TrackKind::Text, TrackKind::Audio}) {
    if (track_kind_text(kind) == text) return kind;
  }
  return std::nullopt;
}

// The type a member of class T holds; the alternatives are every type the document uses.
template <typename T>
using Member =
    std::variant<std::string T::*, std::optional<std::string> T::*, std::uint32_t T::*, std::uint64_t T::*,
                 double T::*, std::optional<double> T::*, bool T::*, ClipKind T::*, TrackKind T::*,
                 std::optional<TextSpec> T::*, std::optional<Layout> T::*, std::optional<Mask> T::*,
                 std::optional<Chroma> T::*, std::optional<Transition> T::*, std::vector<Keyframe> T::*,
                 std::vector<double> T::*, std::vector<std::uint64_t> T::*, std::vector<Track> T::*,
                 std::vector<Clip> T::*, std::vector<BakedFrame> T::*>;

// One schema entry: the JSON key, a pointer to the member it fills, and whether the reader insists
// that the key be present.
template <typename T>
struct Field {
  std::string_view key;
  Member<T> member;
  // Only the reader looks at this flag; the writer emits every field whatever its setting.
  bool required = false;
};

constexpr bool kRequired = true;

// Left undefined, so reading or writing a type with no specialisation below fails to compile.
template <typename T>
struct Schema;

template <>
struct Schema<TextSpec> {
  // Entry order sets the writer's key order, and each entry's index is its bit in the reader's
  // seen and required masks.
  static constexpr std::array<Field<TextSpec>, 9> fields{{
      {"content", &TextSpec::content, kRequired},
      {"size", &TextSpec::size},
      {"color", &TextSpec::color},
      {"x", &TextSpec::x},
      {"y", &TextSpec::y},
      {"anim", &TextSpec::anim},
      {"band", &TextSpec::band},
      {"font", &TextSpec::font},
      {"outline", &TextSpec::outline},
  }};
};

template <>
struct Schema<Layout> {
  static constexpr std::array<Field<Layout>, 5> fields{{
      {"x", &Layout::x},
      {"y", &Layout::y},
      {"scale", &Layout::scale},
      {"opacity", &Layout::opacity},
      {"rotate", &Layout::rotate},
  }};
};

template <>
struct Schema<Mask> {
  static constexpr std::array<Field<Mask>, 7> fields{{
      {"shape", &Mask::shape, kRequired},
      {"x", &Mask::x},
      {"y", &Mask::y},
      {"w", &Mask::w},
      {"h", &Mask::h},
      {"feather", &Mask::feather},
      {"invert", &Mask::invert},
  }};
};

template <>
struct Schema<Chroma> {
  static constexpr std::array<Field<Chroma>, 3> fields{{
      {"color", &Chroma::color, kRequired},
      {"similarity", &Chroma::similarity},
      {"blend", &Chroma::blend},
  }};
};

template <>
struct Schema<Keyframe> {
  static constexpr std::array<Field<Keyframe>, 4> fields{{
      {"tMs", &Keyframe::t_ms, kRequired},
      {"scale", &Keyframe::scale, kRequired},
      {"x", &Keyframe::x},
      {"y", &Keyframe::y},
  }};
};

template <>
struct Schema<Transition> {
  static constexpr std::array<Field<Transition>, 2> fields{{
      {"kind", &Transition::kind, kRequired},
      {"durationMs", &Transition::duration_ms, kRequired},
  }};
};

template <>
struct Schema<BakedFrame> {
  static constexpr std::array<Field<BakedFrame>, 2> fields{{
      {"path", &BakedFrame::path, kRequired},
      {"ms", &BakedFrame::ms, kRequired},
  }};
};

template <>
struct Schema<Clip> {
  // At 54 entries this stays under the limit of 64 that ops_of enforces, because each field needs
  // one bit of a 64-bit mask.
  static constexpr std::array<Field<Clip>, 54> fields{{
      {"id", &Clip::id, kRequired},
      {"kind", &Clip::kind, kRequired},
      {"assetId", &Clip::asset_id},
      {"path", &Clip::path},
      {"baked", &Clip::baked},
      {"label", &Clip::label},
      {"startMs", &Clip::start_ms},
      {"durationMs", &Clip::duration_ms, kRequired},
      {"inMs", &Clip::in_ms},
      {"speed", &Clip::speed},
      {"volume", &Clip::volume},
      {"fadeInMs", &Clip::fade_in_ms},
      {"fadeOutMs", &Clip::fade_out_ms},
      {"effect", &Clip::effect},
      {"transition", &Clip::transition},
      {"keyframes", &Clip::keyframes},
      {"text", &Clip::text},
      {"layout", &Clip::layout},
      {"color", &Clip::color},
      {"hasAudio", &Clip::has_audio},
      {"loopAudio", &Clip::loop_audio},
      {"duck", &Clip::duck},
      {"fit", &Clip::fit},
      {"focusX", &Clip::focus_x},
      {"focusY", &Clip::focus_y},
      {"brightness", &Clip::brightness},
      {"contrast", &Clip::contrast},
      {"saturation", &Clip::saturation},
      {"rotate", &Clip::rotate},
      {"flipH", &Clip::flip_h},
      {"effectAmount", &Clip::effect_amount},
      {"fx", &Clip::fx},
      {"mask", &Clip::mask},
      {"sticker", &Clip::sticker},
      {"speedCurve", &Clip::speed_curve},
      {"reverse", &Clip::reverse},
      {"freeze", &Clip::freeze},
      {"keepPitch", &Clip::keep_pitch},
      {"gradeLut", &Clip::grade_lut},
      {"sharpen", &Clip::sharpen},
      {"vignette", &Clip::vignette},
      {"grain", &Clip::grain},
      {"denoise", &Clip::denoise},
      {"stabilize", &Clip::stabilize},
      {"chroma", &Clip::chroma},
      {"blend", &Clip::blend},
      {"animIn", &Clip::anim_in},
      {"animOut", &Clip::anim_out},
      {"disabled", &Clip::disabled},
      {"angle", &Clip::angle},
      {"canvasColor", &Clip::canvas_color},
      {"canvasBlur", &Clip::canvas_blur},
      {"audioClean", &Clip::audio_clean},
      {"audioLevel", &Clip::audio_level},
  }};
};

template <>
struct Schema<Track> {
  static constexpr std::array<Field<Track>, 8> fields{{
      {"id", &Track::id, kRequired},
      {"kind", &Track::kind, kRequired},
      {"name", &Track::name},
      {"muted", &Track::muted},
      {"hidden", &Track::hidden},
      {"locked", &Track::locked},
      {"clips", &Track::clips},
      {"baked", &Track::baked},
  }};
};

template <>
struct Schema<Project> {
  // Only tracks is required at the top level, so an input of {} fails with a missing-key error
  // naming tracks.
  static constexpr std::array<Field<Project>, 9> fields{{
      {"name", &Project::name},
      {"width", &Project::width},
      {"height", &Project::height},
      {"fps", &Project::fps},
      {"fadeInMs", &Project::fade_in_ms},
      {"fadeOutMs", &Project::fade_out_ms},
      {"tracks", &Project::tracks, kRequired},
      {"markers", &Project::markers},
      {"cover", &Project::cover},
  }};
};

// ---- writer ----------------------------------------------------------------------------------------------

void write_text(std::string& out, const std::string& text) {
  // Escaping and quoting are left to the core writer.
  core::append_json_string(out, text);
}

void write_unsigned(std::string& out, std::uint64_t value) {
  // 24 bytes holds the 20 digits of the largest u64, so to_chars cannot run out of room here.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

template <typename T>
void write_object(std::string& out, const T& value);

void write_value(std::string& out, const std::string& v) {
  write_text(out, v);
}
void write_value(std::string& out, std::uint32_t v) {
  write_unsigned(out, v);
}
void write_value(std::string& out, std::uint64_t v) {
  write_unsigned(out, v);
}
void write_value(std::string& out, double v) {
  core::append_json_number(out, v);
}
void write_value(std::string& out, bool v) {
  out += v ? "true" : "false";
}
void write_value(std::string& out, ClipKind v) {
  write_text(out, std::string(clip_kind_text(v)));
}
void write_value(std::string& out, TrackKind v) {
  write_text(out, std::string(track_kind_text(v)));
}

// Nested structs are written as objects through their own schema; std::string is excluded so that
// it keeps the string overload.
template <typename T>
requires std::is_class_v<T> &&
    (!std::is_same_v<T, std::string>)void write_value(std::string& out, const T& v) {
  write_object(out, v);
}

template <typename V>
void write_value(std::string& out, const std::optional<V>& v) {
  // An empty optional is written as null, so its key is still present in the output.
  if (v) {
    write_value(out, *v);
  } else {
    out += "null";
  }
}

template <typename V>
void write_value(std::string& out, const std::vector<V>& items) {
  out += '[';
  // Elements are separated by commas with no spaces; an empty vector becomes [].
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    write_value(out, items[i]);
  }
  out += ']';
}

template <typename T>
void write_object(std::string& out, const T& value) {
  // Writes every schema field in schema order, including nulls and empty arrays, without
  // whitespace; the reader accepts this output because each key it writes is known and appears
  // once.
  out += '{';
  bool first = true;
  for (const auto& field : Schema<T>::fields) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += field.key;
    out += "\":";
    // visit picks whichever member-pointer alternative the field holds and writes that member of
    // value through the matching overload.
    std::visit([&](auto member) { write_value(out, value.*member); }, field.member);
  }
  out += '}';
}

// ---- reader ----------------------------------------------------------------------------------------------

// A scalar as the parser delivered it; `raw` keeps a float's own spelling for messages.
struct Scalar {
  // text points to the parser's own string and is non-const so that store_scalar can move it into
  // the target instead of copying it. raw, the number exactly as spelled, is only valid during the
  // callback that created the Scalar.
  enum class Type { Null, Bool, Unsigned, Integer, Float, String } type = Type::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t integer_value = 0;
  double float_value = 0.0;
  std::string* text = nullptr;
  const std::string* raw = nullptr;
};

// Produces the "invalid value ..." part of messages; strings are re-escaped as JSON, so the value
// abc appears as string "abc".
std::string describe(const Scalar& value) {
  switch (value.type) {
    case Scalar::Type::Null:
      return "null";
    case Scalar::Type::Bool:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case Scalar::Type::Unsigned:
      return fmt::format("integer `{}`", value.unsigned_value);
    case Scalar::Type::Integer:
      return fmt::format("integer `{}`", value.integer_value);
    case Scalar::Type::Float:
      return fmt::format("floating point `{}`", value.raw ? *value.raw : std::string("?"));
    case Scalar::Type::String: {
      std::string quoted;
      core::append_json_string(quoted, *value.text);
      return "string " + quoted;
    }
  }
  return "value";
}

// What reading one key into one member produced.
enum class Step { Done, Mismatch, OpenObject, OpenArray };

// Frames of the parse: an object being filled, or an array whose elements are objects or numbers.
struct Frame;
using ScalarFn = Step (*)(void* target, std::size_t field, Scalar& value, std::string& wanted);
using OpenFn = Step (*)(void* target, std::size_t field, bool array, Frame& child, std::string& wanted);

// None marks a frame that fills an object; the other values say what each element of an array
// frame must be.
enum class ArrayOf { None, Objects, U64, Real };

// A type-erased table for one struct, so that one non-template reader and frame type can drive
// every schema.
struct ObjectOps {
  std::string_view (*key_of)(std::size_t field);
  std::size_t field_count;
  ScalarFn scalar;
  OpenFn open;
  // Bit i is set when fields[i] is required.
  std::uint64_t required_mask;
  const char* name;
};

struct Frame {
  // Objects: ops and the value being filled. Arrays: the vector, the element ops for object arrays.
  const ObjectOps* ops = nullptr;
  void* target = nullptr;
  ArrayOf array = ArrayOf::None;
  // Appends a default element to the vector and returns it; used only for arrays of objects.
  void* (*push_object)(void* vector) = nullptr;
  // One bit for each field index already read; reading the same key a second time fails.
  std::uint64_t seen = 0;
  std::size_t field = 0;      // member of the current key
  bool skipping_key = false;  // the current key is unknown
  // Search start for the next key: input written in schema order finds each key on the first
  // probe.
  std::size_t guess = 0;      // where the next key most likely sits
  std::string_view key;       // the array's key, for messages
};

template <typename T>
constexpr std::uint64_t required_mask_of() {
  // Built in a single pass over the schema; fields past index 63 would shift out of range, which
  // the assertion in ops_of rules out.
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < Schema<T>::fields.size(); ++i) {
    if (Schema<T>::fields[i].required) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

template <typename T>
const ObjectOps& ops_of();

template <typename T>
void* push_into(void* vector) {
  auto& items = *static_cast<std::vector<T>*>(vector);
  // A pointer to back() would be invalidated by the next emplace_back, but each element's frame is
  // popped on its closing brace before the next element is appended.
  items.emplace_back();
  return &items.back();
}

template <typename V>
constexpr std::string_view type_name() {
  if constexpr (std::is_same_v<V, std::string>) return "a string";
  if constexpr (std::is_same_v<V, std::optional<std::string>>) return "a string or null";
  if constexpr (std::is_same_v<V, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<V, std::uint64_t>) return "u64";
  if constexpr (std::is_same_v<V, double>) return "f64";
  if constexpr (std::is_same_v<V, std::optional<double>>) return "f64 or null";
  if constexpr (std::is_same_v<V, bool>) return "a boolean";
  if constexpr (std::is_same_v<V, ClipKind>) return "one of `photo`, `video`, `text`, `audio`, `color`";
  if constexpr (std::is_same_v<V, TrackKind>) return "one of `video`, `overlay`, `text`, `audio`";
  if constexpr (std::is_same_v<V, std::optional<TextSpec>>) return "struct TextSpec or null";
  if constexpr (std::is_same_v<V, std::optional<Layout>>) return "struct Layout or null";
  if constexpr (std::is_same_v<V, std::optional<Mask>>) return "struct Mask or null";
  if constexpr (std::is_same_v<V, std::optional<Chroma>>) return "struct Chroma or null";
  if constexpr (std::is_same_v<V, std::optional<Transition>>) return "struct Transition or null";
  if constexpr (std::is_same_v<V, std::vector<std::uint64_t>>) return "a sequence of u64";
  if constexpr (std::is_same_v<V, std::vector<double>>) return "a sequence of f64";
  if constexpr (std::is_same_v<V, std::vector<Keyframe>>) return "a sequence of Keyframe";
  if constexpr (std::is_same_v<V, std::vector<Track>>) return "a sequence of Track";
  if constexpr (std::is_same_v<V, std::vector<Clip>>) return "a sequence of Clip";
  if constexpr (std::is_same_v<V, std::vector<BakedFrame>>) return "a sequence of BakedFrame";
  return "a value";
}

template <typename V>
struct IsOptionalObject : std::false_type {};
// True only for optional holding a struct, so optional<string> and optional<double> stay on the
// scalar path.
template <typename O>
requires std::is_class_v<O> &&
    (!std::is_same_v<O, std::string>)struct IsOptionalObject<std::optional<O>> : std::true_type {
  using Object = O;
};

template <typename V>
struct IsVector : std::false_type {};
template <typename E>
struct IsVector<std::vector<E>> : std::true_type {
  using Element = E;
};

// Accepts only the parser's unsigned kind, so -1 and 3.0 fail. The limit keeps u32 fields in
// range: 4294967296 fails for a u32.
bool read_u64(const Scalar& value, std::uint64_t limit, std::uint64_t& out) {
  if (value.type != Scalar::Type::Unsigned || value.unsigned_value > limit) return false;
  out = value.unsigned_value;
  return true;
}

// Any numeric kind becomes a double; integers above 2^53 can lose precision.
bool read_real(const Scalar& value, double& out) {
  switch (value.type) {
    case Scalar::Type::Unsigned:
      out = static_cast<double>(value.unsigned_value);
      return true;
    case Scalar::Type::Integer:
      out = static_cast<double>(value.integer_value);
      return true;
    case Scalar::Type::Float:
      out = value.float_value;
      return true;
    default:
      return false;
  }
}

template <typename V>
bool store_scalar(V& slot, Scalar& value) {
  if constexpr (std::is_same_v<V, std::string>) {
    if (value.type != Scalar::Type::String) return false;
    // Moves the string out of the parser instead of copying it, which is why Scalar::text is
    // non-const.
    slot = std::move(*value.text);
    return true;
  } else if constexpr (std::is_same_v<V, std::optional<std::string>>) {
    // null leaves the optional as it was, which is nullopt in a freshly built Project.
    if (value.type == Scalar::Type::Null) return true;
    if (value.type != Scalar::Type::String) return false;
    slot = std::move(*value.text);
    return true;
  } else if constexpr (std::is_same_v<V, std::uint32_t>) {
    std::uint64_t out = 0;
    if (!read_u64(value, std::numeric_limits<std::uint32_t>::max(), out)) return false;
    slot = static_cast<std::uint32_t>(out);
    return true;
  } else if constexpr (std::is_same_v<V, std::uint64_t>) {
    return read_u64(value, std::numeric_limits<std::uint64_t>::max(), slot);
  } else if constexpr (std::is_same_v<V, double>) {
    return read_real(value, slot);
  } else if constexpr (std::is_same_v<V, std::optional<double>>) {
    if (value.type == Scalar::Type::Null) return true;
    double out = 0.0;
    if (!read_real(value, out)) return false;
    slot = out;
    return true;
  } else if constexpr (std::is_same_v<V, bool>) {
    if (value.type != Scalar::Type::Bool) return false;
    slot = value.boolean;
    return true;
  } else if constexpr (std::is_same_v<V, ClipKind>) {
    if (value.type != Scalar::Type::String) return false;
    auto kind = clip_kind_from(*value.text);
    if (!kind) return false;
    slot = *kind;
    return true;
  } else if constexpr (std::is_same_v<V, TrackKind>) {
    if (value.type != Scalar::Type::String) return false;
    auto kind = track_kind_from(*value.text);
    if (!kind) return false;
    slot = *kind;
    return true;
  } else if constexpr (IsOptionalObject<V>::value) {
    // A struct-or-null field takes no scalar except null, which leaves it empty.
    return value.type == Scalar::Type::Null;
  } else {
    return false;  // arrays never take a scalar
  }
}

template <typename T>
Step scalar_of(void* target, std::size_t field, Scalar& value, std::string& wanted) {
  T& object = *static_cast<T*>(target);
  return std::visit(
      [&](auto member) -> Step {
        using V = std::remove_reference_t<decltype(object.*member)>;
        if (store_scalar(object.*member, value)) return Step::Done;
        wanted = type_name<V>();
        return Step::Mismatch;
      },
      Schema<T>::fields[field].member);
}

template <typename T>
Step open_of(void* target, std::size_t field, bool array, Frame& child, std::string& wanted) {
  T& object = *static_cast<T*>(target);
  return std::visit(
      [&](auto member) -> Step {
        using V = std::remove_reference_t<decltype(object.*member)>;
        auto& slot = object.*member;
        if constexpr (IsOptionalObject<V>::value) {
          if (!array) {
            using O = typename IsOptionalObject<V>::Object;
            // The optional is filled before its keys arrive, and if the object later proves
            // invalid, the whole parse fails.
            slot.emplace();
            child.ops = &ops_of<O>();
            child.target = &*slot;
            return Step::OpenObject;
          }
        } else if constexpr (IsVector<V>::value) {
          if (array) {
            using E = typename IsVector<V>::Element;
            child.target = &slot;
            // The array frame keeps its key, because element errors have no field of their own to
            // name.
            child.key = Schema<T>::fields[field].key;
            if constexpr (std::is_same_v<E, std::uint64_t>) {
              child.array = ArrayOf::U64;
            } else if constexpr (std::is_same_v<E, double>) {
              child.array = ArrayOf::Real;
            } else {
              child.array = ArrayOf::Objects;
              child.ops = &ops_of<E>();
              child.push_object = &push_into<E>;
            }
            return Step::OpenArray;
          }
        }
        wanted = type_name<V>();
        return Step::Mismatch;
      },
      Schema<T>::fields[field].member);
}

template <typename T>
std::string_view key_of(std::size_t field) {
  return Schema<T>::fields[field].key;
}

template <typename T>
const char* object_name() {
  if constexpr (std::is_same_v<T, Project>) return "Project";
  if constexpr (std::is_same_v<T, Track>) return "Track";
  if constexpr (std::is_same_v<T, Clip>) return "Clip";
  if constexpr (std::is_same_v<T, TextSpec>) return "TextSpec";
  if constexpr (std::is_same_v<T, Layout>) return "Layout";
  if constexpr (std::is_same_v<T, Mask>) return "Mask";
  if constexpr (std::is_same_v<T, Chroma>) return "Chroma";
  if constexpr (std::is_same_v<T, Keyframe>) return "Keyframe";
  if constexpr (std::is_same_v<T, Transition>) return "Transition";
  if constexpr (std::is_same_v<T, BakedFrame>) return "BakedFrame";
  return "object";
}

template <typename T>
const ObjectOps& ops_of() {
  // The 64-field limit comes from the seen and required masks, which are uint64_t.
  static_assert(Schema<T>::fields.size() <= 64);
  // A function-local static, built on first use, so that each struct has a single table which
  // every frame points to.
  static const ObjectOps ops{&key_of<T>,  Schema<T>::fields.size(), &scalar_of<T>,
                             &open_of<T>, required_mask_of<T>(),    object_name<T>()};
  return ops;
}

// Counts how far the parser has read, so that an error can name its line and column.
class TrackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  // The parser copies iterators, so all copies share furthest and push the same high-water mark,
  // which later locates the error.
  TrackingIterator& operator++() {
    ++at_;
    if (at_ > *furthest_) *furthest_ = at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  // Only the position is compared; the shared high-water pointer plays no part in equality.
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const TrackingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** furthest_;
};

// A SAX handler for nlohmann's sax_parse. It keeps a stack of frames, one for each open object or
// array, and fills the Project in place. Any callback that returns false stops the parse, and
// problem_ holds the reason. skip_depth_ counts how deep the reader is inside the value of an
// unknown key, and every callback does nothing while it is above zero.
class ProjectReader {
 public:
  using json = nlohmann::json;

  explicit ProjectReader(Project& project) : project_(project) {}

  const std::string& problem() const { return problem_; }

  // A default Scalar already has type Null.
  bool null() {
    Scalar value;
    return on_scalar(value);
  }
  bool boolean(bool v) {
    Scalar value;
    value.type = Scalar::Type::Bool;
    value.boolean = v;
    return on_scalar(value);
  }
  bool number_integer(json::number_integer_t v) {
    Scalar value;
    value.type = Scalar::Type::Integer;
    value.integer_value = v;
    return on_scalar(value);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    Scalar value;
    value.type = Scalar::Type::Unsigned;
    value.unsigned_value = v;
    return on_scalar(value);
  }
  bool number_float(json::number_float_t v, const json::string_t& raw) {
    Scalar value;
    value.type = Scalar::Type::Float;
    value.float_value = v;
    // Kept so that a message can quote the number as it was written, for example 1.50 rather than
    // 1.5.
    value.raw = &raw;
    return on_scalar(value);
  }
  bool string(json::string_t& v) {
    Scalar value;
    value.type = Scalar::Type::String;
    value.text = &v;
    return on_scalar(value);
  }
  // Only binary input formats produce this callback; plain JSON text never does.
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& name) {
    // Keys inside a skipped value belong to no frame and are ignored.
    if (skip_depth_ > 0) return true;
    Frame& frame = stack_.back();
    const ObjectOps& ops = *frame.ops;
    std::size_t found = ops.field_count;
    for (std::size_t n = 0; n < ops.field_count; ++n) {
      // The search starts at guess and wraps around, so each field is tested at most once. For
      // Layout keys x then y, x is found at 0, guess becomes 1, and y is found on the first probe.
      const std::size_t i = (frame.guess + n) % ops.field_count;
      if (ops.key_of(i) == name) {
        found = i;
        break;
      }
    }
    if (found == ops.field_count) {
      // An unknown key is tolerated: its scalar value is dropped in on_scalar, and its object or
      // array is skipped through skip_depth_.
      frame.skipping_key = true;
      return true;
    }
    const std::uint64_t bit = std::uint64_t{1} << found;
    if (frame.seen & bit) return fail(fmt::format("duplicate key `{}`", name));
    frame.seen |= bit;
    frame.field = found;
    frame.skipping_key = false;
    frame.guess = found + 1;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // Keeps a reason the handler has already recorded rather than overwriting it.
    if (problem_.empty()) {
      std::string what = error.what();
      // The library's text starts with its own error id and ends with the position; keep the reason.
      const auto colon = what.rfind(": ");
      // Keeps only the part after the last ": ", since read_project_json appends its own line and
      // column.
      problem_ = colon == std::string::npos ? what : what.substr(colon + 2);
      problem_ = "malformed JSON: " + problem_;
    }
    return false;
  }

 private:
  bool fail(std::string message) {
    problem_ = std::move(message);
    return false;
  }

  // Returns the key of the frame's current field, which mismatch uses to name the key.
  std::string wanted_for_key(const Frame& frame) const { return std::string(frame.ops->key_of(frame.field)); }

  bool mismatch(const Frame& frame, const std::string& found, const std::string& wanted) {
    // Produces, for example: key `scale`: invalid value string "big", expected f64.
    return fail(fmt::format("key `{}`: invalid value {}, expected {}", wanted_for_key(frame), found, wanted));
  }

  bool on_scalar(Scalar& value) {
    if (skip_depth_ > 0) return true;
    // The document must be an object, so a bare top-level scalar is rejected.
    if (stack_.empty())
      return fail(fmt::format("invalid value {}, expected struct Project", describe(value)));
    Frame& frame = stack_.back();
    if (frame.array == ArrayOf::None) {
      // The value of an unknown key is dropped; the flag stays set until the next key or the
      // frame's close resets it.
      if (frame.skipping_key) return true;
      std::string wanted;
      if (frame.ops->scalar(frame.target, frame.field, value, wanted) == Step::Done) return true;
      return mismatch(frame, describe(value), wanted);
    }
    if (frame.array == ArrayOf::U64) {
      std::uint64_t out = 0;
      // Numeric array elements follow the same rules as single fields: a negative value or a
      // fraction fails in a u64 array.
      if (!read_u64(value, std::numeric_limits<std::uint64_t>::max(), out)) {
        return fail(fmt::format("key `{}`: invalid value {}, expected u64", frame.key, describe(value)));
      }
      static_cast<std::vector<std::uint64_t>*>(frame.target)->push_back(out);
      return true;
    }
    if (frame.array == ArrayOf::Real) {
      double out = 0.0;
      if (!read_real(value, out)) {
        return fail(fmt::format("key `{}`: invalid value {}, expected f64", frame.key, describe(value)));
      }
      static_cast<std::vector<double>*>(frame.target)->push_back(out);
      return true;
    }
    // A scalar inside an array of objects is rejected with the struct's name.
    return fail(fmt::format("key `{}`: invalid value {}, expected struct {}", frame.key, describe(value),
                            frame.ops->name));
  }

  bool open(bool array) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    if (stack_.empty()) {
      // The first opening brace creates the root frame over project_; a top-level array is
      // rejected.
      if (array) return fail("invalid value sequence, expected struct Project");
      Frame top;
      top.ops = &ops_of<Project>();
      top.target = &project_;
      stack_.push_back(top);
      return true;
    }
    Frame& frame = stack_.back();
    const char* found = array ? "sequence" : "map";
    if (frame.array == ArrayOf::None) {
      if (frame.skipping_key) {
        // Starts skipping the unknown key's container; nested opens raise the depth and closes
        // lower it, so the whole subtree is discarded.
        skip_depth_ = 1;
        return true;
      }
      Frame child;
      std::string wanted;
      if (frame.ops->open(frame.target, frame.field, array, child, wanted) == Step::Mismatch) {
        return mismatch(frame, found, wanted);
      }
      stack_.push_back(child);
      return true;
    }
    // Each opening brace in an object array appends a fresh element and pushes a frame that uses
    // the element's ops.
    if (frame.array == ArrayOf::Objects && !array) {
      Frame child;
      child.ops = frame.ops;
      child.target = frame.push_object(frame.target);
      stack_.push_back(child);
      return true;
    }
    // An array nested in an array, or an object in a numeric array, ends up here.
    const char* element = frame.array == ArrayOf::U64    ? "u64"
                          : frame.array == ArrayOf::Real ? "f64"
                                                         : frame.ops->name;
    return fail(fmt::format("key `{}`: invalid value {}, expected {}{}", frame.key, found,
                            frame.array == ArrayOf::Objects ? "struct " : "", element));
  }

  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    // The frame is copied before it is popped, because pop_back destroys the back element.
    const Frame frame = stack_.back();
    stack_.pop_back();
    if (frame.array == ArrayOf::None) {
      // Only object frames are checked. For a Transition with only kind, seen is 1 and required is
      // 3, so missing is 2 and the error names durationMs.
      const std::uint64_t missing = frame.ops->required_mask & ~frame.seen;
      if (missing != 0) {
        // missing is non-zero here, so the count of trailing zeros is defined and points to the
        // first missing field in schema order.
        const std::size_t field = static_cast<std::size_t>(__builtin_ctzll(missing));
        return fail(fmt::format("missing key `{}` in {}", frame.ops->key_of(field), frame.ops->name));
      }
    }
    // The parent goes back to waiting for its next key after the child value ends.
    if (!stack_.empty()) stack_.back().skipping_key = false;
    return true;
  }

  Project& project_;
  std::vector<Frame> stack_;
  // Greater than zero while inside the value of an unknown key.
  int skip_depth_ = 0;
  std::string problem_;
};

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

}  // namespace

tl::expected<Project, ProjectFormatError> read_project_json(std::string_view text) {
  Project project;
  ProjectReader reader(project);
  const char* furthest = text.data();
  TrackingIterator first(text.data(), &furthest);
  TrackingIterator last(text.data() + text.size(), &furthest);
  bool ok = false;
  try {
    // strict = true makes trailing content after the object an error, and the final false rejects
    // comments.
    ok = nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    // The parser only throws for what the reader refuses to build; keep the message all the same.
    return tl::unexpected(ProjectFormatError{e.what()});
  }
  // The project is returned only when the parser accepted the entire text and every frame closed
  // cleanly.
  if (ok) return project;
  // The parser reads one character past the token it just delivered.
  const std::size_t offset =
      furthest > text.data() ? static_cast<std::size_t>(furthest - text.data()) - 1 : 0;
  const auto [line, column] = line_and_column(text, offset);
  // Falls back to a generic reason when neither a handler nor parse_error recorded one.
  std::string problem = reader.problem().empty() ? std::string("malformed JSON") : reader.problem();
  return tl::unexpected(ProjectFormatError{fmt::format("{} at line {} column {}", problem, line, column)});
}

std::string write_project_json(const Project& project) {
  std::string out;
  // Reserving space cuts down reallocations for typical documents; the output can still grow
  // beyond it.
  out.reserve(4096);
  write_object(out, project);
  return out;
}

}  // namespace lumivane::media
