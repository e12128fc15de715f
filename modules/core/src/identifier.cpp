/*
 * Parses, formats and generates identifiers of 32 hex digits. Parsing picks one of four textual
 * shapes by length and sends each to a single hex reader. Formatting always writes the lowercase
 * hyphenated form that the 36-character parse case reads back. Generation fills random bytes, then
 * stamps fixed version and variant bits.
 */
#include "lumivane/core/identifier.h"

#include <random>

#include <openssl/rand.h>

namespace lumivane::core {

namespace {

// Returns -1 for any non-hex character so read_digits can reject the whole text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 32 hex digits, skipping the hyphens at 8, 13, 18 and 23 when `hyphenated`.
bool read_digits(std::string_view text, bool hyphenated, Identifier& id) {
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return false;
      continue;
    }
    const int v = hex_value(text[i]);
    if (v < 0) return false;
    auto& byte = id.bytes[digit / 2];
    // An even digit sets the high nibble and clears the low one, and the odd digit after it ORs
    // into the low nibble. For example, "a7" stores 0xa0 and then 0xa7.
    byte = static_cast<std::uint8_t>(digit % 2 == 0 ? v << 4 : (byte | v));
    ++digit;
  }
  return digit == 32;
}

}  // namespace

tl::expected<Identifier, CoreError> parse_identifier(std::string_view text) {
  Identifier id;
  bool ok = false;
  // Length alone selects the form: 32 bare digits, 36 hyphenated, 38 in braces, or 45 with a
  // "urn:uuid:" prefix. Any other length fails.
  switch (text.size()) {
    case 32:
      ok = read_digits(text, false, id);
      break;
    case 36:
      ok = read_digits(text, true, id);
      break;
    case 38:
      ok = text.front() == '{' && text.back() == '}' && read_digits(text.substr(1, 36), true, id);
      break;
    case 45:
      ok = text.starts_with("urn:uuid:") && read_digits(text.substr(9), true, id);
      break;
    default:
      break;
  }
  if (!ok) return tl::make_unexpected(CoreError{CoreErrorKind::InvalidIdentifier, std::string(text)});
  return id;
}

std::string identifier_text(const Identifier& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, which gives 8-4-4-4-12 digit groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[id.bytes[i] >> 4];
    out += kHex[id.bytes[i] & 0xF];
  }
  return out;
}

Identifier new_identifier() {
  Identifier id;
  if (RAND_bytes(id.bytes.data(), static_cast<int>(id.bytes.size())) != 1) {
    // The system generator is the fallback when OpenSSL's cannot be seeded.
    std::random_device device;
    for (auto& b : id.bytes) b = static_cast<std::uint8_t>(device());
  }
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return id;
}

}  // namespace lumivane::core
