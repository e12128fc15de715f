#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lumivane/core/core_error.h"

namespace lumivane::core {

// A 128-bit UUID, bytes in the order of its text form.
struct Identifier {
  std::array<std::uint8_t, 16> bytes{};

  friend bool operator==(const Identifier&, const Identifier&) = default;
  friend auto operator<=>(const Identifier&, const Identifier&) = default;
};

// Accepts 32 hex digits, the hyphenated 36-character form, the braced 38-character form and the
// "urn:uuid:" 45-character form; hex digits in either case. Anything else is
// CoreErrorKind::InvalidIdentifier with the whole input as detail.
tl::expected<Identifier, CoreError> parse_identifier(std::string_view text);

// The canonical text: 36 lower-case characters, 8-4-4-4-12.
std::string identifier_text(const Identifier& id);

// A new random identifier (version 4, RFC 4122 variant).
Identifier new_identifier();

}  // namespace lumivane::core

template <>
struct std::hash<lumivane::core::Identifier> {
  std::size_t operator()(const lumivane::core::Identifier& id) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (std::uint8_t b : id.bytes) {
      h = (h ^ b) * 1099511628211ull;
    }
    return h;
  }
};
