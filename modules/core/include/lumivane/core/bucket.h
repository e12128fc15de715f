#pragma once

#include <optional>
#include <string_view>

namespace lumivane::core {

// Where curation sorts a photo.
enum class Bucket { Good, Repeated, Problem };

// "GOOD", "REPEATED", "PROBLEM".
std::string_view bucket_name(Bucket bucket);
// Exact, case-sensitive.
std::optional<Bucket> parse_bucket(std::string_view text);

}  // namespace lumivane::core
