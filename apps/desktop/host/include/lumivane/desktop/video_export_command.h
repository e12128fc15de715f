#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/dispatcher.h"
#include "lumivane/media/video_export.h"

namespace lumivane::desktop {

// Exports the marks of one video into a folder (clips, stills and the plan file) and answers the report.
// The catalog lock is held only while the video and its marks are read.
Task<void> video_export_command(std::shared_ptr<AppState> state, CommandCall call);

// The `look` argument (already checked for its eight fields by the dispatcher); none for null or absent.
std::optional<media::VideoLook> video_look_argument(const nlohmann::ordered_json& args);

// The JSON form of the report the page receives (keys in this order).
nlohmann::ordered_json video_export_report_to_json(const core::Identifier& asset_id,
                                                   const media::VideoExportResult& result);

}  // namespace lumivane::desktop
