#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

#include "lumivane/delivery/zip_writer.h"

namespace lumivane::delivery {

// One file to pack under its entry name.
struct ZipSource {
  std::string name;
  std::filesystem::path path;
};

struct ZipPackHooks {
  std::function<bool()> cancelled;                                           // asked before each entry
  std::function<void()> entry_started;                                       // before its source is opened
  std::function<void(const ZipSource&, const std::error_code&)> unreadable;  // a source left out
  // Wraps the partial file's descriptor; tests put a failing output here.
  std::function<std::unique_ptr<ZipOutput>(int fd)> output;
  std::size_t buffer_size = kZipBufferSize;
  ZipLimits limits;
};

enum class ZipPackEnd { Written, Cancelled, NothingReadable };

struct ZipPacked {
  ZipPackEnd end = ZipPackEnd::Written;
  std::uint32_t files = 0;
  std::uint64_t bytes = 0;  // the final file's size, 0 when it cannot be read
};

struct ZipPackFailure {
  enum class What { Io, DestinationTaken };
  What what = What::Io;
  std::string kind;  // the logged kind: an I/O kind text, "zip entry" or "zip finish"
};

// Packs `sources` into `destination`: missing parent folders are created, the archive is written to a file
// this call creates exclusively beside the destination ("<destination>.part" when free), synced, and renamed
// to the destination only when complete. With `may_replace` an existing destination is replaced; without it
// a taken destination fails with DestinationTaken. On failure, cancel, or when no source could be read, the
// partial file is removed and nothing else is touched.
tl::expected<ZipPacked, ZipPackFailure> pack_zip(const std::filesystem::path& destination,
                                                 std::span<const ZipSource> sources, bool may_replace,
                                                 const ZipPackHooks& hooks);

}  // namespace lumivane::delivery
