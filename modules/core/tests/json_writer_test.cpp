/*
 * Checks the JSON writer: append_json_number writes a double in shortest round-trip form that
 * always has a fraction or an exponent, and write_json serializes an ordered_json compactly in
 * member order. Strings are escaped and made valid UTF-8, with ill-formed bytes replaced. Each
 * string result is also checked with is_valid_utf8 and with nlohmann's strict accept, so the
 * output must stay readable by a standard parser.
 */
#include "lumivane/core/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "lumivane/core/utf8.h"

namespace lumivane::core {
namespace {

// Writes into an empty string, so each row compares only the number text.
std::string number_text(double value) {
  std::string out;
  append_json_number(out, value);
  return out;
}

struct NumberRow {
  double value;
  const char* text;
};

// Magnitudes from 1e-5 up to just below 1e16 use plain decimals and whole values gain ".0";
// outside that range an exponent is used, with an explicit plus for positive exponents (1e16 gives
// "1e+16", but 1e-7 gives "1e-7"). Negative zero keeps its sign, and NaN and both infinities
// become null.
const NumberRow kNumbers[] = {
    {3.0, "3.0"},
    {30.0, "30.0"},
    {100.0, "100.0"},
    {0.004, "0.004"},
    {0.000125, "0.000125"},
    {0.1, "0.1"},
    {29.97, "29.97"},
    {1.0 / 3.0, "0.3333333333333333"},
    {123456.789, "123456.789"},
    {-1.5, "-1.5"},
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {1e-5, "0.00001"},  // smallest plain magnitude
    {9.999999999999999e-6, "9.999999999999999e-6"},
    {1e-7, "1e-7"},
    {-1e-7, "-1e-7"},
    {1.25e-10, "1.25e-10"},
    {1e15, "1000000000000000.0"},
    {9999999999999998.0, "9999999999999998.0"},  // largest double below 1e16
    {1e16, "1e+16"},
    {2.5e16, "2.5e+16"},
    {1.23e20, "1.23e+20"},
    {-2.5e16, "-2.5e+16"},
    {5e-324, "5e-324"},
    {1.7976931348623157e308, "1.7976931348623157e+308"},
    {std::numeric_limits<double>::quiet_NaN(), "null"},
    {std::numeric_limits<double>::infinity(), "null"},
    {-std::numeric_limits<double>::infinity(), "null"},
};

class JsonNumberTest : public ::testing::TestWithParam<NumberRow> {};

TEST_P(JsonNumberTest, ShortestRoundTripForm) {
  EXPECT_EQ(number_text(GetParam().value), GetParam().text);
  // The same text must come out whether the number is appended directly or written as a whole
  // value.
  EXPECT_EQ(write_json(nlohmann::ordered_json(GetParam().value)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, JsonNumberTest, ::testing::ValuesIn(kNumbers));

// Any finite double written out reads back to the very same bits.
TEST(JsonNumber, RandomDoublesReadBackExactly) {
  // A fixed seed makes every run draw the same values, so a failure reproduces.
  std::mt19937_64 rng(20261214);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = rng();
    double value;
    // Reinterpreting random 64-bit patterns as doubles reaches subnormals and every exponent;
    // non-finite values are skipped because they are written as null.
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = number_text(value);
    const double back = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;  // never looks like an integer
  }
}

TEST(JsonWriter, CompactValueKeepsMemberOrderAndIntegerForms) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["z"] = 1;
  value["a"] = nlohmann::ordered_json::array({true, false, nullptr, -7, 2.0});
  value["m"] = nlohmann::ordered_json::object();
  // Extreme 64-bit integers must keep all their digits; in the array, the integer -7 stays "-7"
  // while the double 2.0 is written "2.0".
  value["big"] = std::numeric_limits<std::uint64_t>::max();
  value["small"] = std::numeric_limits<std::int64_t>::min();
  value["empty"] = nlohmann::ordered_json::array();
  EXPECT_EQ(write_json(value), R"({"z":1,"a":[true,false,null,-7,2.0],"m":{},"big":18446744073709551615,)"
                               R"("small":-9223372036854775808,"empty":[]})");
}

struct StringRow {
  std::string text;
  std::string json;
};

const StringRow kStrings[] = {
    {"plain", "\"plain\""},
    {"quote \" back \\ slash /", R"("quote \" back \\ slash /")"},
    {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
    {std::string("nul\0x", 5), R"("nul\u0000x")"},
    {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
    {"v\xC3\xA1lido \xF0\x9F\x98\x80", "\"v\xC3\xA1lido \xF0\x9F\x98\x80\""},
    // Each maximal ill-formed subsequence becomes one U+FFFD; the text around it survives.
    {"a\xFF"
     "b",
     "\"a\xEF\xBF\xBD"
     "b\""},
    {"a\xC3", "\"a\xEF\xBF\xBD\""},                                // truncated at the end
    {"\xC3(", "\"\xEF\xBF\xBD(\""},                                // bad continuation
    {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
    {"\xE0\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong
    {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
    {"\xF0\x9F\x98", "\"\xEF\xBF\xBD\""},                          // truncated 4-byte sequence
    {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
    {"\xE2\x82\x41",
     "\"\xEF\xBF\xBD"
     "A\""},
};

class JsonStringTest : public ::testing::TestWithParam<StringRow> {};

TEST_P(JsonStringTest, EscapesAndReplacesInvalidBytes) {
  const StringRow& row = GetParam();
  std::string written;
  // Invalid UTF-8 must be replaced rather than raise an exception during writing.
  ASSERT_NO_THROW(written = write_json(nlohmann::ordered_json(row.text)));
  EXPECT_EQ(written, row.json);
  EXPECT_TRUE(is_valid_utf8(written));
  // The output is JSON that a strict reader accepts.
  EXPECT_TRUE(nlohmann::json::accept(written));
}

INSTANTIATE_TEST_SUITE_P(Texts, JsonStringTest, ::testing::ValuesIn(kStrings));

TEST(JsonWriter, InvalidUtf8KeysAreReplacedToo) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  // Object keys go through the same replacement as string values.
  value["k\xFF"] = "v";
  EXPECT_EQ(write_json(value), "{\"k\xEF\xBF\xBD\":\"v\"}");
}

}  // namespace
}  // namespace lumivane::core
