#include "lumivane/core/timestamp.h"

#include <charconv>
#include <chrono>
#include <cstdlib>

namespace lumivane::core {

namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's days-to-civil), valid for the
// whole range of an int64 day count derived from int64 seconds.
CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {m <= 2 ? y + 1 : y, m, d};
}

void append_padded(std::string& out, std::uint64_t value, std::size_t width) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  const auto len = static_cast<std::size_t>(result.ptr - buf);
  if (len < width) out.append(width - len, '0');
  out.append(buf, len);
}

}  // namespace

Timestamp now_utc() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  std::int64_t seconds = ns / 1'000'000'000;
  std::int64_t nanos = ns % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    seconds -= 1;
  }
  return Timestamp{seconds, static_cast<std::uint32_t>(nanos)};
}

std::string rfc3339_text(Timestamp t) {
  std::int64_t seconds = t.seconds;
  std::uint32_t nanos = t.nanos;
  if (nanos >= 1'000'000'000u) {
    // Out-of-range nanoseconds are folded into whole seconds (saturating) so the text stays well-formed.
    const std::int64_t extra = nanos / 1'000'000'000u;
    nanos %= 1'000'000'000u;
    if (__builtin_add_overflow(seconds, extra, &seconds)) seconds = INT64_MAX;
  }

  std::int64_t days = seconds / 86400;
  std::int64_t secs_of_day = seconds % 86400;
  if (secs_of_day < 0) {
    secs_of_day += 86400;
    days -= 1;
  }
  const CivilDate date = civil_from_days(days);

  std::string out;
  out.reserve(32);
  if (date.year < 0) {
    out += '-';
    append_padded(out, static_cast<std::uint64_t>(-(date.year + 1)) + 1, 4);
  } else if (date.year > 9999) {
    out += '+';
    append_padded(out, static_cast<std::uint64_t>(date.year), 4);
  } else {
    append_padded(out, static_cast<std::uint64_t>(date.year), 4);
  }
  out += '-';
  append_padded(out, date.month, 2);
  out += '-';
  append_padded(out, date.day, 2);
  out += 'T';
  append_padded(out, static_cast<std::uint64_t>(secs_of_day / 3600), 2);
  out += ':';
  append_padded(out, static_cast<std::uint64_t>(secs_of_day / 60 % 60), 2);
  out += ':';
  append_padded(out, static_cast<std::uint64_t>(secs_of_day % 60), 2);
  if (nanos != 0) {
    out += '.';
    if (nanos % 1'000'000 == 0) {
      append_padded(out, nanos / 1'000'000, 3);
    } else if (nanos % 1'000 == 0) {
      append_padded(out, nanos / 1'000, 6);
    } else {
      append_padded(out, nanos, 9);
    }
  }
  out += "+00:00";
  return out;
}

}  // namespace lumivane::core
