/*
 * Turns log events into single text lines and hands them to the installed logger's writer or to
 * standard output. install builds a Logger from Settings and publishes it through an atomic
 * pointer. enabled and emit read that pointer and check its filter, so nothing is written before
 * the first install. emit formats a line as timestamp, padded level, target, message and
 * name=value fields, escaping control characters. write_line then sends it under the logger's own
 * mutex, so concurrent lines do not interleave.
 */
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lumivane/core/log.h"

namespace lumivane::log {
namespace {

// Each installed logger keeps its own filter, colour choice and optional writer. write_mutex
// serialises whole lines to that one destination.
struct Logger {
  Filter filter;
  bool colour = true;
  LineWriter writer;
  std::mutex write_mutex;
};

// Null until the first install, so enabled returns false and emit drops everything before then. It
// is stored with release and loaded with acquire, so a reader sees a fully built Logger.
std::atomic<Logger*> current_logger{nullptr};

// Loggers are never freed: a thread may still hold the previous one while another installs a new one, and
// installs happen only at start-up and in tests.
std::vector<std::unique_ptr<Logger>>& installed_loggers() {
  // Allocated with new and never deleted, so every pointer once stored in current_logger stays
  // valid even during static destruction.
  static auto* loggers = new std::vector<std::unique_ptr<Logger>>();
  return *loggers;
}
// Serialises installs, so pointer stores and vector pushes happen in the same order.
std::mutex install_mutex;

std::optional<std::string> read_variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives nullopt rather than a string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Writes value in decimal, left-padded with zeros to width, and never cuts longer numbers. For
// example, 7 with width 2 gives 07, and 123456 with width 2 gives 123456.
void append_digits(std::string& out, long long value, int width) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  for (int pad = width - static_cast<int>(end - buffer); pad > 0; --pad) out.push_back('0');
  out.append(buffer, end);
}

// Writes UTC as year-month-dayThh:mm:ss.ffffffZ with six fractional digits, truncating to whole
// microseconds. The day comes from flooring to days, and hh_mm_ss splits what remains of that day
// into hours, minutes, seconds and microseconds.
void append_timestamp(std::string& out, std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto micros = floor<microseconds>(time);
  const auto day = floor<days>(micros);
  const year_month_day date{day};
  const hh_mm_ss clock{micros - day};
  append_digits(out, static_cast<int>(date.year()), 4);
  out.push_back('-');
  append_digits(out, static_cast<unsigned>(date.month()), 2);
  out.push_back('-');
  append_digits(out, static_cast<unsigned>(date.day()), 2);
  out.push_back('T');
  append_digits(out, clock.hours().count(), 2);
  out.push_back(':');
  append_digits(out, clock.minutes().count(), 2);
  out.push_back(':');
  append_digits(out, clock.seconds().count(), 2);
  out.push_back('.');
  append_digits(out, clock.subseconds().count(), 6);
  out.push_back('Z');
}

// Every text is five characters wide, so the target column lines up across levels. A value outside
// the enumerators prints as question marks.
std::string_view level_text(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return " WARN";
    case Level::Info:
      return " INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "?????";
}

// Gives a terminal colour escape per level, and format_line always closes it with kReset. Unknown
// levels get no colour.
std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error:
      return "\x1b[31m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Trace:
      return "\x1b[35m";
  }
  return "";
}

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

// Control characters would break the one-line-per-event form (a line break) or drive the terminal (escape
// sequences), so they are written as escapes.
void append_escaped(std::string& out, std::string_view text) {
  // Bytes from 0x20 up, except 0x7F, pass through unchanged, including bytes above 0x7F, so
  // multi-byte UTF-8 survives. Any other control byte, for example 0x07, is written as a
  // backslash, x and two lowercase hex digits from this table.
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
}

void write_line(Logger& logger, std::string_view line) {
  // The lock covers both the writer call and the stdout write and flush, so lines from different
  // threads never mix within one logger.
  std::lock_guard lock(logger.write_mutex);
  if (logger.writer) {
    logger.writer(line);
    return;
  }
  // Without a writer the line goes to standard output and is flushed at once, so it is out of the
  // buffer before the call returns.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string Field::format_double(double number) {
  char buffer[32];
  // to_chars without a format gives the shortest text that reads back as the same double. If it
  // fails, the field reads nan.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  if (ec != std::errc()) return "nan";
  return std::string(buffer, end);
}

// The line is the timestamp, the level, the target with a colon, the message, then each field as
// name=value, separated by single spaces and ending in a newline. With colour on, the level gets
// its colour and the target and colon are dimmed, each closed by kReset.
std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message, std::span<const Field> fields, bool colour) {
  std::string line;
  // This is only a capacity guess; a longer line just grows the string.
  line.reserve(64 + target.size() + message.size() + fields.size() * 24);
  append_timestamp(line, time);
  line.push_back(' ');
  if (colour) line += level_colour(level);
  line += level_text(level);
  if (colour) line += kReset;
  line.push_back(' ');
  if (colour) line += kDim;
  append_escaped(line, target);
  line.push_back(':');
  if (colour) line += kReset;
  line.push_back(' ');
  append_escaped(line, message);
  for (const Field& field : fields) {
    line.push_back(' ');
    append_escaped(line, field.name);
    line.push_back('=');
    append_escaped(line, field.value);
  }
  line.push_back('\n');
  return line;
}

Settings settings_from_environment() {
  Settings settings;
  settings.filter = Filter::from_variable(read_variable("LUMIVANE_LOG"));
  settings.colour = colour_from_no_color(read_variable("NO_COLOR"));
  return settings;
}

// The Logger is built before the lock is taken and then published. A thread that already loaded
// the old pointer keeps using it, which is why old loggers stay in installed_loggers.
void install(Settings settings) {
  auto logger = std::make_unique<Logger>();
  logger->filter = std::move(settings.filter);
  logger->colour = settings.colour;
  logger->writer = std::move(settings.writer);
  std::lock_guard lock(install_mutex);
  current_logger.store(logger.get(), std::memory_order_release);
  installed_loggers().push_back(std::move(logger));
}

void install_from_environment() {
  install(settings_from_environment());
}

bool enabled(Level level, std::string_view target) noexcept {
  const Logger* logger = current_logger.load(std::memory_order_acquire);
  return logger != nullptr && logger->filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  // Loading the pointer once keeps filter, colour and writer from the same logger even if install
  // runs meanwhile.
  Logger* logger = current_logger.load(std::memory_order_acquire);
  // Direct callers of emit get the same filtering as the macros.
  if (logger == nullptr || !logger->filter.enabled(level, target)) return;
  // The clock is read only after filtering, so dropped events cost no timestamp or formatting.
  const std::string line = format_line(std::chrono::system_clock::now(), level, target, message,
                                       std::span<const Field>(fields.begin(), fields.size()), logger->colour);
  write_line(*logger, line);
}

}  // namespace lumivane::log
