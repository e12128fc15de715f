/*
 * Derives entry names inside an archive and the archive's own path. zip_entry_name makes a name
 * unique against the caller's set by adding "-2", "-3" and so on before the extension, then
 * records it in that set; edited_entry_name reuses it for "editadas/" copies with a ".jpg"
 * extension.
 */
#include "lumivane/delivery/zip_names.h"

#include <algorithm>

namespace lumivane::delivery {

// Splits at the last dot, but a dot at index 0 stays in the stem: ".jpg" has no extension and
// "IMG." has an empty one.
NameParts split_file_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string zip_entry_name(std::set<std::string>& used, std::string_view prefix, std::string_view file_name) {
  std::string cleaned(file_name);
  std::replace(cleaned.begin(), cleaned.end(), '\\', '_');
  NameParts parts = split_file_name(cleaned);
  if (parts.stem.empty() && parts.extension.empty()) parts.stem = "foto";
  const std::string tail = parts.extension.empty() ? std::string() : "." + parts.extension;
  std::string candidate = std::string(prefix) + parts.stem + tail;
  for (std::uint64_t n = 2; used.contains(candidate); ++n) {
    candidate = std::string(prefix) + parts.stem + "-" + std::to_string(n) + tail;
  }
  used.insert(candidate);
  return candidate;
}

std::string edited_entry_name(std::set<std::string>& used, std::string_view file_name) {
  std::string stem = split_file_name(file_name).stem;
  if (stem.empty()) stem = "foto";
  return zip_entry_name(used, "editadas/", stem + ".jpg");
}

ZipDestination zip_destination(const std::filesystem::path& chosen) {
  const std::string extension = chosen.extension().string();
  std::string lower = extension;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  // The extension is compared after ASCII lowercasing, so ".Zip" and ".ZIP" are kept as chosen.
  if (lower == ".zip") return {chosen, true};
  std::filesystem::path changed = chosen;
  changed.replace_extension("zip");
  return {changed, false};
}

}  // namespace lumivane::delivery
