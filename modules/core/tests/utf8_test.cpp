/*
 * Checks, on one table, both the UTF-8 validity test and the lossy conversion that swaps invalid
 * bytes for replacement sequences.
 */
#include "lumivane/core/utf8.h"

#include <gtest/gtest.h>

namespace lumivane::core {
namespace {

struct Row {
  std::string text;
  bool valid;
  std::string lossy;
};

// Valid rows must come back unchanged from the lossy conversion; invalid rows fix how many
// replacement sequences each malformed input becomes.
const Row kRows[] = {
    {"", true, ""},
    {"abc", true, "abc"},
    {"\xC3\xA1\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true,
     "\xC3\xA1\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
    {"\x80", false, "\xEF\xBF\xBD"},
    {"\xC1\xBF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"\xF5\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"x\xE2\x82", false, "x\xEF\xBF\xBD"},
    {"\xED\x9F\xBF", true, "\xED\x9F\xBF"},  // U+D7FF, just below the surrogates
    {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"\xF0\x8F\xBF\xBF", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
};

class Utf8Test : public ::testing::TestWithParam<Row> {};

// Both functions are checked on every row, so they cannot drift apart on what counts as valid.
TEST_P(Utf8Test, ValidityAndReplacement) {
  EXPECT_EQ(is_valid_utf8(GetParam().text), GetParam().valid);
  EXPECT_EQ(utf8_lossy(GetParam().text), GetParam().lossy);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8Test, ::testing::ValuesIn(kRows));

}  // namespace
}  // namespace lumivane::core
