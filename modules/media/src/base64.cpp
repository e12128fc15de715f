/*
 * Converts bytes to and from standard Base64 (A–Z, a–z, 0–9, +, /) with "=" padding. Each 3 input
 * bytes become 4 characters, and a short tail is padded to a full group of 4. Decoding removes
 * trailing "=" and turns each character into 6 bits.
 */
#include "lumivane/media/base64.h"

#include <array>

namespace lumivane::media {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, including "=", maps to -1.
constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kDecode = make_decode_table();

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  // This is the exact output length: each started group of 3 bytes gives 4 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // A single trailing byte 0x41 gives "QQ==", and two bytes give three characters plus one "=".
  if (rest > 0) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::vector<std::uint8_t> decode_base64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int gathered = 0;
  for (char ch : text) {
    const std::int8_t value = kDecode[static_cast<unsigned char>(ch)];
    // Any character outside the alphabet, such as whitespace or an "=" before the end, makes the
    // whole result empty. An empty text also gives an empty result.
    if (value < 0) return {};
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    gathered += 6;
    // Only the low bits of bits are read, so bits shifted out of the top do not matter. Leftover
    // bits under a full byte are dropped: "QQ" gives 12 bits, one byte 0x41 and 4 spare bits.
    if (gathered >= 8) {
      gathered -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> gathered) & 0xFF));
    }
  }
  return out;
}

}  // namespace lumivane::media
