#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "gtk_host.h"

namespace lumivane::desktop {

// Runs one allowed host operation (window controls, dialogs, opener, deep link) for the page of `window` and
// answers through `responder`, at once or when the user has answered a dialog.
void run_host_operation(GtkHost& host, GtkHost::Window& window, std::string_view operation,
                        const nlohmann::ordered_json& args, Responder responder);

// True for the address schemes the system opener accepts: http, https, mailto, tel.
bool opener_accepts(std::string_view url);

}  // namespace lumivane::desktop
