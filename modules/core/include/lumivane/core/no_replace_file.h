#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

namespace lumivane::core {

// The first of "base.ext", "base-2.ext" ... "base-9999.ext" with nothing at that name in `folder` (an entry
// whose metadata cannot be read counts as free); past 9999, "base-<new uuid>.ext" unchecked. Only a guess:
// another writer may take the name before it is used, which publish_no_replace copes with.
std::string unique_output_name(const std::filesystem::path& folder, std::string_view base,
                               std::string_view extension);

// A fresh hidden name in `folder` for a file being written, with the same extension as the final file (so
// tools that choose their format by extension write the right one): ".lumivane-<new uuid>.partial.ext".
std::filesystem::path temporary_output_path(const std::filesystem::path& folder, std::string_view extension);

// Renames `from` to `to` only if `to` is free: nothing on success, EEXIST when the name was taken. Where the
// file system lacks RENAME_NOREPLACE a hard link (which also fails on a taken name) and an unlink stand in.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the complete file `temporary` (in `folder`) its final name without ever replacing an entry: synced to
// disk, then renamed with RENAME_NOREPLACE (link and unlink where the file system refuses that flag) to the
// first free name in the order of unique_output_name. Answers the name taken. On failure `temporary` is
// left where it is for the caller to delete.
tl::expected<std::string, std::error_code> publish_no_replace(const std::filesystem::path& temporary,
                                                              const std::filesystem::path& folder,
                                                              std::string_view base,
                                                              std::string_view extension);

// Writes `contents` to a new file at `path` (created exclusively, never replacing anything) and syncs it. A
// failed write removes the partial file.
tl::expected<void, std::error_code> write_new_file(const std::filesystem::path& path,
                                                   std::string_view contents);

}  // namespace lumivane::core
