#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace lumivane::delivery {

// A file name split at its last dot. A name without a dot, or whose only dot is its first character, is all
// stem; an empty extension (a name ending in a dot) counts as none.
struct NameParts {
  std::string stem;
  std::string extension;  // without the dot; empty when none
};
NameParts split_file_name(std::string_view name);

// A unique entry name: prefix + stem (+ "." + extension), then "-2", "-3", ... before the extension while the
// name is already in `used`; the answer is recorded in `used`. "\" becomes "_" first, so no unpacker reads it
// as a folder separator; an empty name is "foto". Case is kept.
std::string zip_entry_name(std::set<std::string>& used, std::string_view prefix, std::string_view file_name);

// The name of an edited copy: "editadas/" + the photo's stem + ".jpg", made unique like any entry.
std::string edited_entry_name(std::set<std::string>& used, std::string_view file_name);

// The destination with the extension "zip": kept when it already ends in ".zip" in any ASCII case, else its
// extension replaced (or added).
struct ZipDestination {
  std::filesystem::path path;
  bool as_chosen = true;  // false when the extension was changed
};
ZipDestination zip_destination(const std::filesystem::path& chosen);

}  // namespace lumivane::delivery
