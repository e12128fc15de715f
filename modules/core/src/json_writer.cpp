/*
 * Serializes ordered_json to compact JSON text with no whitespace. append_value recurses over the
 * tree and keeps object members in insertion order. Strings go to append_json_string and floats to
 * append_json_number; both functions are also public. Floats use the shortest round-trip digits,
 * and non-finite values become null.
 */
#include "lumivane/core/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "lumivane/core/utf8.h"

namespace lumivane::core {

namespace {

template <typename Int>
void append_integer(std::string& out, Int value) {
  // 24 characters hold any 64-bit signed or unsigned decimal, including the minus sign, so
  // to_chars has room here.
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

void append_value(std::string& out, const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      out += "null";
      return;
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return;
    case Type::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return;
    case Type::number_float:
      append_json_number(out, value.get<double>());
      return;
    case Type::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_value(out, element);
      }
      out += ']';
      return;
    }
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_value(out, member);
      }
      out += '}';
      return;
    }
    case Type::binary: {
      // Same shape as the library's own dump, so binary values stay readable as JSON.
      const auto& binary = value.get_binary();
      out += "{\"bytes\":[";
      bool first = true;
      for (std::uint8_t b : binary) {
        if (!first) out += ',';
        first = false;
        append_integer(out, static_cast<unsigned>(b));
      }
      out += "],\"subtype\":";
      if (binary.has_subtype()) {
        append_integer(out, static_cast<std::uint64_t>(binary.subtype()));
      } else {
        out += "null";
      }
      out += '}';
      return;
    }
  }
  // Reached only for a value_t not handled by the switch; writing null keeps the output
  // well-formed.
  out += "null";
}

}  // namespace

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Zero skips to_chars so that its sign is kept and it still gets a fractional part.
  if (value == 0.0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // The scientific form of to_chars carries the shortest digit string that reads back to the same double;
  // it is then laid out in the required notation. to_chars never consults the locale.
  char buf[40];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));

  // The scientific text is split into sign, mantissa digits without the point, and exponent. For
  // example, 1234.5 gives "1.2345e+03", digits "12345" and exponent 3.
  std::size_t pos = 0;
  if (sci[pos] == '-') {
    out += '-';
    ++pos;
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e_pos; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

  // Exponents from -5 to 15 use plain notation. Digits "12345" with exponent 3 give int_len 4 and
  // "1234.5". For 1000, the digits "1" are padded to "1000.0".
  if (exponent >= -5 && exponent < 16) {
    if (exponent >= 0) {
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len, std::string::npos);
      }
    } else {
      // For 0.00123 the exponent is -3, so two zeros follow "0." and the result is "0.00123".
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  // Other exponents keep one leading digit and an explicitly signed, unpadded exponent, so 1.5e20
  // becomes "1.5e+20" and 1e-7 becomes "1e-7".
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1, std::string::npos);
  }
  out += exponent < 0 ? "e-" : "e+";
  append_integer(out, std::abs(exponent));
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step step = utf8_step(text, pos);
    if (!step.valid) {
      // An invalid sequence is replaced by this fixed three-byte sequence and skipped by the
      // length utf8_step reported.
      out += "\xEF\xBF\xBD";
      pos += step.length;
      continue;
    }
    if (step.length > 1) {
      out.append(text.substr(pos, step.length));
      pos += step.length;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[pos++]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string write_json(const nlohmann::ordered_json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace lumivane::core
