/*
 * Tests RFC 3339 writing and reading of Timestamp values held as signed seconds plus nanoseconds.
 * Writing always gives UTC with a +00:00 offset; reading must accept what the writer produces as
 * well as other offsets and separators, and refuse malformed text.
 */
#include "lumivane/core/timestamp.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumivane::core {
namespace {

// Nanoseconds count forward from the seconds even when those are negative: {-1, 500'000'000} is
// 23:59:59.500 of the previous day.
struct Row {
  std::int64_t seconds;
  std::uint32_t nanos;
  const char* text;
};

// The fraction is written with 3, 6 or 9 digits, the fewest that are exact: 250'000'000 gives
// .250, 123'000 gives .000123 and 123'456'700 keeps all nine. Years past 9999 get a leading +,
// years before 0 a leading -, and the int64 extremes must format without overflow.
const Row kRows[] = {
    {0, 0, "1970-01-01T00:00:00+00:00"},
    {1714558830, 0, "2024-05-01T10:20:30+00:00"},
    {1714558830, 250'000'000, "2024-05-01T10:20:30.250+00:00"},
    {1714558830, 1'000'000, "2024-05-01T10:20:30.001+00:00"},
    {1714558830, 123'000, "2024-05-01T10:20:30.000123+00:00"},
    {1714558830, 500'000, "2024-05-01T10:20:30.000500+00:00"},
    {1714558830, 123'456'700, "2024-05-01T10:20:30.123456700+00:00"},  // system-clock precision
    {1714558830, 1, "2024-05-01T10:20:30.000000001+00:00"},
    {1714558830, 999'999'999, "2024-05-01T10:20:30.999999999+00:00"},
    {951782400, 0, "2000-02-29T00:00:00+00:00"},
    {-1, 0, "1969-12-31T23:59:59+00:00"},
    {-1, 500'000'000, "1969-12-31T23:59:59.500+00:00"},
    {-31622400, 0, "1968-12-31T00:00:00+00:00"},
    {253402300799, 0, "9999-12-31T23:59:59+00:00"},
    {253402300800, 0, "+10000-01-01T00:00:00+00:00"},
    {-62135596800, 0, "0001-01-01T00:00:00+00:00"},
    {-62167219200, 0, "0000-01-01T00:00:00+00:00"},
    {-62167219201, 0, "-0001-12-31T23:59:59+00:00"},
    {-62198755201, 0, "-0002-12-31T23:59:59+00:00"},
    {std::numeric_limits<std::int64_t>::max(), 0, "+292277026596-12-04T15:30:07+00:00"},
    {std::numeric_limits<std::int64_t>::min(), 0, "-292277022657-01-27T08:29:52+00:00"},
    // Nanoseconds past a whole second are carried into the seconds instead of widening the fraction.
    {0, 1'500'000'000, "1970-01-01T00:00:01.500+00:00"},
};

class Rfc3339Test : public ::testing::TestWithParam<Row> {};

TEST_P(Rfc3339Test, WritesUtcWithPlusZeroOffset) {
  const Row& row = GetParam();
  EXPECT_EQ(rfc3339_text(Timestamp{row.seconds, row.nanos}), row.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rfc3339Test, ::testing::ValuesIn(kRows));

TEST(Timestamp, NowIsNormalisedAndRecent) {
  const Timestamp t = now_utc();
  EXPECT_LT(t.nanos, 1'000'000'000u);
  EXPECT_GT(t.seconds, 1'700'000'000);
  const std::string text = rfc3339_text(t);
  EXPECT_TRUE(text.ends_with("+00:00")) << text;
}

}  // namespace
}  // namespace lumivane::core

namespace lumivane::core {
namespace {

TEST(ParseRfc3339, ReadsWhatTheWriterWritesAndTheOtherForms) {
  for (const Timestamp t : {Timestamp{0, 0}, Timestamp{1714550405, 250'000'000}, Timestamp{-86401, 7}}) {
    EXPECT_EQ(parse_rfc3339(rfc3339_text(t)), t) << rfc3339_text(t);
  }
  // A space separator is accepted, digits past the ninth are dropped and the -01:30 offset is
  // added: 10:00:00 local is 11:30:00 UTC, 1714563000.
  EXPECT_EQ(parse_rfc3339("2024-05-01 10:00:00.1234567891-01:30"), (Timestamp{1714563000, 123'456'789}));
  EXPECT_EQ(parse_rfc3339("2024-05-01t08:00:05z"), (Timestamp{1714550405, 0}));
  // Refused: no offset, a day the month lacks, a dot without digits, an offset without a colon,
  // trailing text and empty input.
  for (const char* bad : {"2024-05-01T08:00:05", "2024-02-30T00:00:00Z", "2024-05-01T08:00:05.Z",
                          "2024-05-01T08:00:05+0200", "2024-05-01T08:00:05Z ", ""}) {
    EXPECT_EQ(parse_rfc3339(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace lumivane::core
