#pragma once

#include <string>
#include <string_view>

namespace lumivane::desktop {

// The user script injected at document start into the app's main frame: defines the frozen window.lumivane
// bridge, the hidden window.__lumivaneEmit, the link-click opener and the alert/confirm replacements.
// `media_base` is the media server's URL prefix ("http://127.0.0.1:<port>/<token>/").
std::string bridge_script(std::string_view window_label, std::string_view media_base);

// Script that delivers one event to the page's listeners; `event` and `payload_json` are JSON texts.
std::string emit_script(std::string_view event_json, std::string_view payload_json);

}  // namespace lumivane::desktop
