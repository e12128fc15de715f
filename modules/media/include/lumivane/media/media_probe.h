#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lumivane/core/ipc_error.h"
#include "lumivane/core/media_metadata.h"
#include "lumivane/core/media_prober.h"
#include "lumivane/media/media_error.h"
#include "lumivane/media/toolchain.h"

namespace lumivane::media {

// A decimal number read locale-free, the whole text (no white space); "inf" and "nan" read as such.
std::optional<double> parse_decimal(std::string_view text);

// "numerator/denominator" as a finite, non-zero quotient; nothing otherwise (0/0 included).
std::optional<double> parse_rate(const std::optional<std::string>& text);

// FFprobe's JSON report (object, or the array [streams, format]) as metadata. A listed key given twice in
// one of its records, or a value of the wrong type, makes it unreadable: the error is the reader's message.
tl::expected<core::MediaMetadata, std::string> read_probe_report(std::string_view text);

// FFprobe run over one regular file (never a folder, FIFO or device) under the toolchain's time limit.
tl::expected<core::MediaMetadata, MediaError> inspect_media(const Toolchain& toolchain,
                                                            const std::filesystem::path& path);

// inspect_media with its failure logged and turned into the command error for the page.
tl::expected<core::MediaMetadata, core::IpcError> probe_media(const Toolchain& toolchain,
                                                              const std::filesystem::path& path);

// The catalogue ingest's way to the located tools.
class ToolchainProber final : public core::MediaProber {
 public:
  explicit ToolchainProber(std::shared_ptr<const Toolchain> toolchain) : toolchain_(std::move(toolchain)) {}

  core::ToolchainStatus toolchain_status() const override;
  tl::expected<core::MediaMetadata, core::IpcError> probe(const std::filesystem::path& path) const override;

 private:
  std::shared_ptr<const Toolchain> toolchain_;
};

}  // namespace lumivane::media
