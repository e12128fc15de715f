#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumivane::core {

// Compact JSON text (no blanks or line breaks), object members in the value's own order.
// Floats use the fewest significant digits that read back to the same double: plain decimal with at
// least one fraction digit when 1e-5 <= |x| < 1e16 (3.0, 0.004), otherwise exponent form with a signed
// exponent (1e-7, 2.5e+16); NaN and infinities are written as null. Strings are escaped ('"', '\\' and
// control characters); bytes that are not valid UTF-8 are written as U+FFFD, one per maximal invalid
// subsequence. Never throws.
std::string write_json(const nlohmann::ordered_json& value);

// Appends the number form of `value` described above ("null" when not finite).
void append_json_number(std::string& out, double value);

// Appends `text` as a JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view text);

}  // namespace lumivane::core
