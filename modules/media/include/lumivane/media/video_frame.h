#pragma once

#include <cstdint>
#include <filesystem>

#include <tl/expected.hpp>

#include "lumivane/media/media_error.h"
#include "lumivane/media/toolchain.h"

namespace lumivane::media {

// Writes the frame of `input` at `seconds` + `nanoseconds` to the new JPEG file `output` with one FFmpeg run
// (the toolchain's time limit). Never overwrites: an existing output is refused untouched (FileNotFound
// "overwrite_forbidden"). An input that is not a regular file is FileNotFound with its path, checked first;
// no FFmpeg is NotFound "ffmpeg". A failed run removes the file it left, when nothing was at the output path
// as it started; a run that writes nothing is Failed "failed to produce output file". Blocking; calls may run
// in parallel, each with its own output path.
tl::expected<void, MediaError> grab_video_frame(const Toolchain& toolchain,
                                                const std::filesystem::path& input,
                                                const std::filesystem::path& output, std::uint64_t seconds,
                                                std::uint32_t nanoseconds);

}  // namespace lumivane::media
