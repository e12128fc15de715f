#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane::core {

// A point in time in UTC: seconds since the Unix epoch (may be negative) and nanoseconds within
// that second (0 to 999,999,999).
struct Timestamp {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// The current time from the system clock.
Timestamp now_utc();

// RFC 3339 text in UTC with the offset "+00:00" (never "Z") and a fraction of 0, 3, 6 or 9 digits,
// whichever the nanoseconds need, e.g. "2024-05-01T10:20:30.250+00:00". Years outside 0..9999 carry
// their sign and at least four digits. Never fails.
std::string rfc3339_text(Timestamp t);

// Reads RFC 3339 date-time text: "T", "t" or a blank between date and time, an optional fraction (digits past
// the ninth dropped), then "Z", "z" or an offset ±hh:mm; the instant in UTC. A second of 60 counts as the
// next minute's first. None for anything else.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

}  // namespace lumivane::core
