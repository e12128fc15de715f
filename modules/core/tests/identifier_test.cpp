/*
 * Tests identifier parsing, text form, generation and order. The 32-digit, hyphenated, braced and
 * lowercase urn:uuid spellings, in any digit case, must all parse to the same bytes and the
 * canonical lowercase text, while near misses must fail with InvalidIdentifier and carry the whole
 * input as the detail. New identifiers must have the version 4 and variant bits, must round-trip
 * through text and must not repeat, and sorting by value must follow the text.
 */
#include "lumivane/core/identifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace lumivane::core {
namespace {

constexpr const char* kCanonical = "f81d4fae-7dec-11d0-a765-00a0c91e6bf6";

class AcceptedIdentifierTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AcceptedIdentifierTest, ParsesToTheCanonicalValue) {
  const auto id = parse_identifier(GetParam());
  ASSERT_TRUE(id.has_value()) << core_error_display(id.error());
  EXPECT_EQ(identifier_text(*id), kCanonical);
  // Bytes follow the text: the first digit pair is byte 0 and the last pair is byte 15.
  EXPECT_EQ(id->bytes[0], 0xF8);
  EXPECT_EQ(id->bytes[15], 0xF6);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AcceptedIdentifierTest,
                         ::testing::Values("f81d4fae-7dec-11d0-a765-00a0c91e6bf6",           // 36
                                           "F81D4FAE-7DEC-11D0-A765-00A0C91E6BF6",           // 36 upper
                                           "f81D4fAe-7DeC-11d0-A765-00a0C91e6BF6",           // 36 mixed
                                           "f81d4fae7dec11d0a76500a0c91e6bf6",               // 32
                                           "F81D4FAE7DEC11D0A76500A0C91E6BF6",               // 32 upper
                                           "{f81d4fae-7dec-11d0-a765-00a0c91e6bf6}",         // 38
                                           "{F81D4FAE-7DEC-11D0-A765-00A0C91E6BF6}",         // 38 upper
                                           "urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6",  // 45
                                           "urn:uuid:F81D4FAE-7DEC-11D0-A765-00A0C91E6BF6"));

class RefusedIdentifierTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusedIdentifierTest, FailsCarryingTheWholeInput) {
  const std::string& input = GetParam();
  const auto id = parse_identifier(input);
  ASSERT_FALSE(id.has_value()) << input;
  EXPECT_EQ(id.error().kind, CoreErrorKind::InvalidIdentifier);
  // The detail must be the input exactly, not a trimmed or shortened copy.
  EXPECT_EQ(id.error().detail, input);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RefusedIdentifierTest,
    ::testing::Values(
        std::string(""),
        std::string("f81d4fae7-dec-11d0-a765-00a0c91e6bf6"),           // hyphen moved
        std::string("f81d4fae-7dec-11d0-a765-00a0c91e6bf6a"),          // 37 bytes
        std::string(" f81d4fae-7dec-11d0-a765-00a0c91e6bf6"),          // leading blank
        std::string("f81d4fae-7dec-11d0-a765-00a0c91e6bf6 "),          // trailing blank
        std::string("f81d4fae-7dec-11d0-a765-00a0c91e6bf"),            // 35 bytes
        std::string("URN:UUID:f81d4fae-7dec-11d0-a765-00a0c91e6bf6"),  // prefix in capitals
        std::string("urn:uuid:f81d4fae7dec11d0a76500a0c91e6bf6"),      // URN needs hyphens
        std::string("{f81d4fae-7dec-11d0-a765-00a0c91e6bf6]"),
        std::string("(f81d4fae-7dec-11d0-a765-00a0c91e6bf6)"),
        std::string("{f81d4fae7dec11d0a76500a0c91e6bf6}"),
        std::string("g81d4fae-7dec-11d0-a765-00a0c91e6bf6"),                     // not hex
        std::string("f81d4fae-7dec-11d0-a765-00a0c91e6bf6").replace(8, 1, "0"),  // 36 digits, no hyphen
        std::string("f81d4fae-7dec-11d0-a765-00a0c91e6b-6"),                     // hyphen in a digit place
        std::string("+81d4fae7dec11d0a76500a0c91e6bf6"), std::string("f81d4fae7dec11d0a76500a0c91e6bf\xC3"),
        std::string("f81d4fae-7dec-11d0-a765-00a0c91e6bf\0", 36)));

TEST(Identifier, NewIdentifiersAreRandomVersion4) {
  std::set<Identifier> seen;
  for (int i = 0; i < 64; ++i) {
    const Identifier id = new_identifier();
    // The high nibble of byte 6 is the version and the top two bits of byte 8 are 10, so text
    // index 14 is '4' and index 19 is one of 8, 9, a or b.
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
    const std::string text = identifier_text(id);
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    EXPECT_EQ(parse_identifier(text).value(), id);
    seen.insert(id);
  }
  // All 64 draws must be distinct.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Identifier, OrderFollowsTheCanonicalText) {
  std::vector<Identifier> ids;
  for (int i = 0; i < 32; ++i) ids.push_back(new_identifier());
  // The byte order of std::sort must agree with comparing the lowercase canonical texts.
  std::sort(ids.begin(), ids.end());
  for (std::size_t i = 1; i < ids.size(); ++i) {
    EXPECT_LT(identifier_text(ids[i - 1]), identifier_text(ids[i]));
  }
}

}  // namespace
}  // namespace lumivane::core
