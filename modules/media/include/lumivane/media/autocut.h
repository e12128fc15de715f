#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lumivane/media/project_document.h"

// The automatic video: good photos on a beat grid between an opening and a closing card, with titles and
// music. Pure: the caller chooses the photos and makes the music.
namespace lumivane::media {

struct AutoPhoto {
  std::string asset_id;
  std::string file_name;
};

struct AutoCutSettings {
  std::string title;
  std::string subtitle;
  std::string effect;
  std::optional<std::string> music_path;
  std::uint64_t target_ms = 60'000;
  std::uint32_t bpm = 100;
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
  std::uint32_t fps = 30;
};

// Lays the photos (in the order given, thinned evenly when more than fit) out over the target length.
Project autocut_project(const std::vector<AutoPhoto>& photos, const AutoCutSettings& settings);

}  // namespace lumivane::media
