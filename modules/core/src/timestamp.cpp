/*
 * Converts between Timestamp (signed seconds since the Unix epoch plus nanoseconds) and RFC 3339
 * text in UTC. Formatting splits seconds into days and time of day, turns the days into a civil
 * date and writes the shortest of 3, 6 or 9 fraction digits. Parsing walks a Cursor over
 * fixed-width fields, checks their ranges and subtracts any offset. now_utc reads the system clock
 * into the same form, with nanos in [0, 1e9).
 */
#include "lumivane/core/timestamp.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>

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
  // Shifts the epoch to March 1 of year 0, so each leap day falls at the end of its year and of
  // its 400-year era.
  z += 719468;
  // Floor division by the 146097 days of an era; subtracting 146096 first rounds negative counts
  // down instead of toward zero.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // Months are counted from March, so January and February belong to the following civil year.
  return {m <= 2 ? y + 1 : y, m, d};
}

// Left-pads with zeros up to width; longer numbers are written in full, never truncated.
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
  // Division truncates toward zero, so a pre-1970 reading gives negative nanos, which borrow from
  // seconds. For example, -1.5e9 ns becomes seconds -2 and nanos 5e8.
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

  // The same floor split applies here: seconds -1 gives day -1 and 86399 seconds, which is
  // 1969-12-31T23:59:59.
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
    // Written as -(year+1)+1 so the most negative year does not overflow when negated. For
    // example, year -5 prints as -0005, while year 0 takes the plain branch and prints 0000.
    append_padded(out, static_cast<std::uint64_t>(-(date.year + 1)) + 1, 4);
  } else if (date.year > 9999) {
    // Years wider than four digits get a leading plus, to match the minus used for negative years.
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
    // Trailing zero groups are dropped: 500000000 ns prints .500, 1500000 ns prints .001500, and
    // 1500 ns prints .000001500.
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

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Treats January and February as the last months of the previous year, matching civil_from_days.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of year counted from March 1; (153*k+2)/5 sums the alternating 31- and 30-day months
  // before month k.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; parse_rfc3339 checks month before calling this, so the array index stays in
  // range.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Exactly `count` decimal digits.
  bool digits(std::size_t count, unsigned& out) {
    // Fails without moving the cursor if the text is too short or any of the count characters is
    // not a digit; out is written only on success.
    if (pos_ + count > text_.size()) return false;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos_ += count;
    out = value;
    return true;
  }
  bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool at_end() const { return pos_ == text_.size(); }
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void advance() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<Timestamp> parse_rfc3339(std::string_view text) {
  Cursor c(text);
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!c.digits(4, year) || !c.literal('-') || !c.digits(2, month) || !c.literal('-') || !c.digits(2, day)) {
    return std::nullopt;
  }
  // The date and time may be separated by T, t or a space.
  if (!(c.literal('T') || c.literal('t') || c.literal(' '))) return std::nullopt;
  if (!c.digits(2, hour) || !c.literal(':') || !c.digits(2, minute) || !c.literal(':') ||
      !c.digits(2, second)) {
    return std::nullopt;
  }
  // Second 60 is accepted for a leap second and rolls into the next minute, so 23:59:60 becomes
  // 00:00:00 of the next day.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  std::int64_t nanos = 0;
  if (c.literal('.')) {
    int count = 0;
    while (c.peek() >= '0' && c.peek() <= '9') {
      // Digits after the ninth are consumed but dropped, which truncates to nanoseconds. The
      // padding loop below turns ".5" into 500000000.
      if (count < 9) nanos = nanos * 10 + (c.peek() - '0');
      ++count;
      c.advance();
    }
    if (count == 0) return std::nullopt;
    for (int i = count; i < 9; ++i) nanos *= 10;
  }
  std::int64_t offset_seconds = 0;
  // Z needs no offset; otherwise a signed HH:MM offset is required.
  if (c.literal('Z') || c.literal('z')) {
  } else {
    const char sign = c.peek();
    if (sign != '+' && sign != '-') return std::nullopt;
    c.advance();
    unsigned oh = 0, om = 0;
    if (!c.digits(2, oh) || !c.literal(':') || !c.digits(2, om) || oh > 23 || om > 59) return std::nullopt;
    // Subtracting the offset gives UTC, so 10:00+02:00 becomes 08:00.
    offset_seconds = (sign == '-' ? -1 : 1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
  }
  // Any trailing characters make the whole text invalid.
  if (!c.at_end()) return std::nullopt;
  const std::int64_t seconds =
      days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
  return Timestamp{seconds, static_cast<std::uint32_t>(nanos)};
}

}  // namespace lumivane::core
