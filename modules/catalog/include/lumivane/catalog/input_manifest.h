#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

namespace lumivane::catalog {

// The fingerprint of everything a folder holds: every regular file at any depth, by its path relative to the
// folder and by its bytes, folded into one SHA-256 digest.
struct InputManifest {
  std::string sha256;       // 64 lower-case hexadecimal characters
  std::uint64_t items = 0;  // files hashed
  std::uint64_t bytes = 0;  // content bytes read, saturating

  friend bool operator==(const InputManifest&, const InputManifest&) = default;
};

// The first I/O failure of a manifest and where it happened.
struct ManifestError {
  std::filesystem::path path;
  std::error_code error;
};

// Appends the full paths of all regular files under `folder` (folder joined with the entry names) in the
// order the listing yields them. Links are neither listed nor followed; FIFOs, sockets and devices are passed
// over like links, so a manifest never waits on one. Nothing is filtered by name.
tl::expected<void, ManifestError> collect_input_files(const std::filesystem::path& folder,
                                                      std::vector<std::filesystem::path>& files);

// Hashes the files of `folder` in path order (component by component, bytewise). For each file the digest is
// fed the length of its relative path as UTF-8 (8 bytes, little-endian), that text, then the file's content.
// Any I/O failure ends the manifest; no partial result is returned.
tl::expected<InputManifest, ManifestError> hash_input_manifest(const std::filesystem::path& folder);

}  // namespace lumivane::catalog
