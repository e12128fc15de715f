/*
 * Validates and walks UTF-8 byte strings. utf8_step measures one sequence at a position and says
 * whether it is well formed; is_valid_utf8 and utf8_lossy loop over it. decode_utf8_at and
 * previous_start decode without validating. They serve the Unicode white-space helpers, which
 * therefore expect valid input.
 */
#include "lumivane/core/utf8.h"

namespace lumivane::core {

namespace {

bool in_range(unsigned char c, unsigned char lo, unsigned char hi) {
  return c >= lo && c <= hi;
}

// Start of the code point that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
  // end must be at least 1. Continuation bytes (10xxxxxx) are skipped backwards until a lead byte
  // or position 0.
  std::size_t pos = end - 1;
  while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

}  // namespace

Utf8Step utf8_step(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  // pos must be below text.size(); an ASCII byte is a valid one-byte step.
  if (b0 < 0x80) return {1, true};

  // Well-formed sequences (Unicode table 3-7): the allowed range of the second byte depends on the first,
  // which excludes overlong forms, surrogates and values above U+10FFFF.
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (in_range(b0, 0xC2, 0xDF)) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2, lo = 0xA0;
  } else if (in_range(b0, 0xE1, 0xEC) || in_range(b0, 0xEE, 0xEF)) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2, hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90;
  } else if (in_range(b0, 0xF1, 0xF3)) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5..FF can never start a sequence.
    return {1, false};
  }

  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    const std::size_t i = pos + len;
    // A truncated or broken sequence reports only the bytes that fit the pattern, so the caller
    // resumes at the offending byte. For example, E2 41 gives length 1, and 41 is then read as
    // ASCII.
    if (i >= text.size()) return {len, false};
    const unsigned char c = byte(i);
    const bool ok = (k == 0) ? in_range(c, lo, hi) : in_range(c, 0x80, 0xBF);
    if (!ok) return {len, false};
    ++len;
  }
  return {len, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = utf8_step(text, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = utf8_step(text, pos);
    if (step.valid) {
      out.append(text.substr(pos, step.length));
    } else {
      // Each invalid step becomes one U+FFFD, so a truncated E2 82 at the end yields a single
      // replacement.
      out.append("\xEF\xBF\xBD");
    }
    pos += step.length;
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 1;
  char32_t c = lead;
  if (lead >= 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    c = lead & 0x1F;
  }
  // Each continuation byte adds six bits; their high bits are not checked here.
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
  return {c, length};
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, length] = decode_utf8_at(text, begin);
    if (!is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  // Stops at begin, so text made only of white space yields an empty view.
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    if (!is_white_space(decode_utf8_at(text, start).first)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace lumivane::core
