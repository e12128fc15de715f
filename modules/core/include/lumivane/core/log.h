#pragma once

// The process-wide structured log: events with a level, a target (a module path such as
// "lumivane_desktop_lib::config"), a message and named fields, written one line per event.
//
// Use the LV_LOG_* macros: they ask `enabled` first and only then build the fields, so an event that the
// filter drops costs one filter check and no formatting.
//
//   LV_LOG_ERROR("lumivane_catalog::repo", "catalog operation failed", {"error", text}, {"category",
//   "sqlite"});

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::log {

// Ordered from least to most verbose.
enum class Level { Error, Warn, Info, Debug, Trace };

// One named value of an event. The name is expected to be a literal (it is not copied); the value is already
// formatted as text (numbers locale-free).
struct Field {
  std::string_view name;
  std::string value;

  Field(std::string_view field_name, std::string text) : name(field_name), value(std::move(text)) {}
  Field(std::string_view field_name, std::string_view text) : name(field_name), value(text) {}
  Field(std::string_view field_name, const char* text)
      : name(field_name), value(text != nullptr ? text : "") {}
  Field(std::string_view field_name, bool flag) : name(field_name), value(flag ? "true" : "false") {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Field(std::string_view field_name, T number)
      : name(field_name), value(std::to_string(number)) {}
  template <std::floating_point T>
  Field(std::string_view field_name, T number)
      : name(field_name), value(format_double(static_cast<double>(number))) {}

  // Shortest text that reads back to the same double, independent of the global locale.
  static std::string format_double(double number);
};

// Highest level a directive lets through, or nothing at all.
enum class LevelFilter { Off, Error, Warn, Info, Debug, Trace };

// A list of directives: a bare level ("info") applies to every target; "target=level" applies to the events
// whose target starts with that text; a bare target lets every level of it through. For an event, the
// directive with the longest matching target decides; an event no directive matches is dropped.
class Filter {
 public:
  // No directives: nothing passes.
  Filter() = default;

  // Parses comma-separated directives (empty pieces skipped). Nothing when any piece fails to parse.
  static std::optional<Filter> parse(std::string_view directives);

  // The start-up rule for the filter variable's raw bytes: absent, not valid UTF-8 or containing a directive
  // that does not parse gives "warn"; present but empty gives no directives.
  static Filter from_variable(const std::optional<std::string>& raw);

  // The default filter, "warn".
  static Filter warn();

  bool enabled(Level level, std::string_view target) const noexcept;

 private:
  struct Directive {
    std::string target;  // empty for a bare level
    LevelFilter max;
  };
  // Sorted by descending target length so the first match is the most specific one.
  std::vector<Directive> directives_;
  LevelFilter most_verbose_ = LevelFilter::Off;
};

// Colour is on unless NO_COLOR holds a non-empty, valid UTF-8 value.
bool colour_from_no_color(const std::optional<std::string>& raw);

// Receives each finished line (line break included). Calls never overlap.
using LineWriter = std::function<void(std::string_view line)>;

struct Settings {
  Filter filter = Filter::warn();
  bool colour = true;
  // Empty: standard output.
  LineWriter writer;
};

// The settings from LUMIVANE_LOG and NO_COLOR of the process environment, writing to standard output.
Settings settings_from_environment();

// Makes `settings` the log of the whole process and every thread. Before the first install nothing is
// written. Meant for start-up (and tests): an event already past its filter check on another thread may still
// go to the previous writer.
void install(Settings settings);

// install(settings_from_environment()).
void install_from_environment();

bool enabled(Level level, std::string_view target) noexcept;

// Formats and writes one event as one line with one call to the writer. Safe from any thread.
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields);

// One line exactly as the log writes it, line break included.
std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool colour);

}  // namespace lumivane::log

#define LV_LOG_EVENT(level, target, message, ...)                         \
  do {                                                                    \
    if (::lumivane::log::enabled((level), (target))) {                    \
      ::lumivane::log::emit((level), (target), (message), {__VA_ARGS__}); \
    }                                                                     \
  } while (false)

#define LV_LOG_ERROR(target, message, ...) \
  LV_LOG_EVENT(::lumivane::log::Level::Error, target, message, __VA_ARGS__)
#define LV_LOG_WARN(target, message, ...) \
  LV_LOG_EVENT(::lumivane::log::Level::Warn, target, message, __VA_ARGS__)
#define LV_LOG_INFO(target, message, ...) \
  LV_LOG_EVENT(::lumivane::log::Level::Info, target, message, __VA_ARGS__)
#define LV_LOG_DEBUG(target, message, ...) \
  LV_LOG_EVENT(::lumivane::log::Level::Debug, target, message, __VA_ARGS__)
#define LV_LOG_TRACE(target, message, ...) \
  LV_LOG_EVENT(::lumivane::log::Level::Trace, target, message, __VA_ARGS__)
