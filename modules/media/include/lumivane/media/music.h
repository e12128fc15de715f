#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Background music synthesised by FFmpeg's own generators: three styles, any length, one WAV file each.
namespace lumivane::media {

enum class MusicStyle { Ambient, Pulso, Brillante };

// "ambient", "pulso" or "brillante", exactly; anything else is none.
std::optional<MusicStyle> music_style_from_name(std::string_view name);
std::string_view music_style_name(MusicStyle style);
std::uint32_t music_style_bpm(MusicStyle style);

// The file name of a track: "<style>-v2-<seconds>s.wav".
std::string music_file_name(MusicStyle style, std::uint32_t seconds);

// FFmpeg's filter graph for a track of `seconds`, ending at the pad "[out]".
std::string music_graph(MusicStyle style, std::uint32_t seconds);

// Runs FFmpeg once to write the track to `output` (a ".wav" path). The samples go to a sibling named with
// ".part.wav" in place of ".wav", renamed onto `output` only when FFmpeg exits 0, so `output` never holds a
// partial track; the partial file is removed on failure. True when `output` is then a regular file.
bool generate_music(const std::filesystem::path& ffmpeg, MusicStyle style, std::uint32_t seconds,
                    const std::filesystem::path& output);

// `output` as it is when it already is a regular file, else generate_music. Calls for one path wait for each
// other, so a track is synthesised once however many callers ask for it at the same time.
bool obtain_music(const std::filesystem::path& ffmpeg, MusicStyle style, std::uint32_t seconds,
                  const std::filesystem::path& output);

}  // namespace lumivane::media
