#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lumivane/core/video_mark.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/async_runtime.h"
#include "lumivane/desktop/commands.h"
#include "lumivane/desktop/dispatcher.h"

namespace lumivane::desktop {

// The videos of a session the owner may see (array of asset records).
Task<void> video_list_command(std::shared_ptr<AppState> state, CommandCall call);

// Lets the page play one catalogued video through the media server; answers its source path.
Task<void> video_playback_path_command(std::shared_ptr<AppState> state, CommandCall call);

// One frame of a catalogued video at `positionMs`, as a JPEG data URL. FFmpeg runs after the catalog lock is
// released; the frame's scratch file is deleted before the answer.
Task<void> video_frame_command(std::shared_ptr<AppState> state, CommandCall call);

// Lets the page play any local video or audio file by path (synchronous, no catalogue).
CommandResult media_allow_video(AppState& state, const nlohmann::ordered_json& args);
CommandResult media_allow_audio(AppState& state, const nlohmann::ordered_json& args);

// Whether the extension (without its dot, any case) is one the page's player is offered.
bool playable_video_extension(std::string_view extension);
bool playable_audio_extension(std::string_view extension);

// The mark commands: add, list and remove the FRAME and RANGE marks of one video.
Task<void> video_mark_add_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> video_marks_list_command(std::shared_ptr<AppState> state, CommandCall call);
Task<void> video_mark_remove_command(std::shared_ptr<AppState> state, CommandCall call);

// The JSON form of a mark the page receives (keys in this order).
nlohmann::ordered_json video_mark_to_json(const core::VideoMark& mark);

}  // namespace lumivane::desktop
