/*
 * Parses comma-separated log directives into target-prefix and maximum-level pairs, then decides
 * whether a level and target are enabled. A piece is a bare level (stored with the empty target,
 * which prefixes every target), a bare target (allowed up to Trace), or target=level. One
 * malformed piece rejects the whole string. Directives are sorted longest target first, and the
 * most verbose maximum gives an early rejection.
 */
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/core/log.h"
#include "lumivane/core/utf8.h"

namespace lumivane::log {
namespace {

using core::is_valid_utf8;

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Only A-Z are folded, so "WARN" equals "warn", while non-ASCII bytes must match exactly.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::optional<LevelFilter> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, LevelFilter> kNames[] = {
      {"off", LevelFilter::Off},   {"error", LevelFilter::Error}, {"warn", LevelFilter::Warn},
      {"info", LevelFilter::Info}, {"debug", LevelFilter::Debug}, {"trace", LevelFilter::Trace},
  };
  for (const auto& [name, filter] : kNames) {
    if (equals_ignoring_ascii_case(text, name)) return filter;
  }
  return std::nullopt;
}

// Targets are module paths; the characters of span and field directives are refused rather than
// half-understood.
bool is_valid_target(std::string_view text) {
  if (text.empty()) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    return is_ascii_space(c) || c == '=' || c == '[' || c == ']' || c == '{' || c == '}' || c == '"' ||
           c == ',';
  });
}

// enabled compares these numbers, so a level passes when its value plus one is at most the
// filter's value.
int verbosity(LevelFilter filter) {
  return static_cast<int>(filter);
}
int verbosity(Level level) {
  return static_cast<int>(level) + 1;
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view directives) {
  Filter filter;
  auto add = [&filter](std::string target, LevelFilter max) {
    // A later directive for the same target replaces the earlier one.
    auto same = std::find_if(filter.directives_.begin(), filter.directives_.end(),
                             [&target](const Directive& d) { return d.target == target; });
    if (same != filter.directives_.end()) {
      same->max = max;
    } else {
      filter.directives_.push_back(Directive{std::move(target), max});
    }
  };

  std::size_t start = 0;
  // The <= lets the loop take a final empty piece after a trailing comma or from empty input; that
  // piece is skipped.
  while (start <= directives.size()) {
    std::size_t comma = directives.find(',', start);
    if (comma == std::string_view::npos) comma = directives.size();
    const std::string_view piece = trim_ascii(directives.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty()) continue;

    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      // A bare word is tried as a level first, so "info" alone sets the default and never names a
      // target.
      if (auto level = parse_level(piece)) {
        add(std::string(), *level);
      } else if (is_valid_target(piece)) {
        add(std::string(piece), LevelFilter::Trace);
      } else {
        return std::nullopt;
      }
      continue;
    }
    const std::string_view target = trim_ascii(piece.substr(0, equals));
    const auto level = parse_level(trim_ascii(piece.substr(equals + 1)));
    if (!is_valid_target(target) || !level) return std::nullopt;
    add(std::string(target), *level);
  }

  // Longest targets come first so that "a::b" decides for "a::b::c" before "a" can. stable_sort
  // keeps parse order among targets of equal length.
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  for (const Directive& d : filter.directives_) {
    filter.most_verbose_ = std::max(filter.most_verbose_, d.max);
  }
  return filter;
}

Filter Filter::warn() {
  return *parse("warn");
}

Filter Filter::from_variable(const std::optional<std::string>& raw) {
  if (!raw || !is_valid_utf8(*raw)) return warn();
  // A set but empty variable yields a default Filter rather than the warn fallback.
  if (raw->empty()) return Filter();
  if (auto parsed = parse(*raw)) return std::move(*parsed);
  return warn();
}

bool Filter::enabled(Level level, std::string_view target) const noexcept {
  if (verbosity(level) > verbosity(most_verbose_)) return false;
  for (const Directive& d : directives_) {
    // The first match is the longest prefix. Matching is a plain string prefix test, so "app" also
    // matches "application".
    if (target.starts_with(d.target)) return verbosity(level) <= verbosity(d.max);
  }
  // Also the result for a filter with no directives.
  return false;
}

bool colour_from_no_color(const std::optional<std::string>& raw) {
  // Colour stays on unless the variable is set, non-empty and valid UTF-8.
  return !(raw && !raw->empty() && is_valid_utf8(*raw));
}

}  // namespace lumivane::log
