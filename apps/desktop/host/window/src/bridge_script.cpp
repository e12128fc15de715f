/*
 * Produces two page scripts: the bridge, built once per window from a fixed template, and the
 * one-line script that delivers a single event. bridge_script substitutes the media URL prefix and
 * the window label as JSON string literals, so quotes or backslashes in them stay inside the
 * string. The bridge posts {kind, name, args} on the "ipc" message handler and expects a JSON text
 * {ok, value} back. emit_script calls window.__lumivaneEmit, which only the bridge defines; in a
 * page without the bridge the delivered script does nothing.
 */
#include "bridge_script.h"

#include <nlohmann/json.hpp>

#include "lumivane/core/json_writer.h"

namespace lumivane::desktop {
namespace {

// __LABEL__ and __MEDIA_BASE__ are replaced by JSON string literals.
constexpr std::string_view kTemplate = R"JS((() => {
  "use strict";
  if (location.protocol !== "lumivane:" || location.host !== "localhost") return;
  if (window.top !== window) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.ipc;
  if (!channel) return;
  // Bound now, so nothing the page does later can reroute the calls.
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const call = (kind, name, args) => {
    let sent;
    try {
      sent = post({ kind, name: String(name), args: args === undefined || args === null ? {} : args });
    } catch (error) {
      // Arguments that cannot be sent (functions, cycles) reject like any other failed call.
      return Promise.reject(error);
    }
    return sent.then((text) => {
      const answer = parse(text);
      if (answer.ok) return answer.value;
      throw answer.value;
    });
  };

  const listeners = new Map();
  const emit = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try {
        handler(payload);
      } catch (error) {
        console.error("lumivane: event listener failed", error);
      }
    }
  };
  Object.defineProperty(window, "__lumivaneEmit", { value: emit, enumerable: false });

  const mediaBase = __MEDIA_BASE__;
  const bridge = Object.freeze({
    invoke: (command, args) => call("command", command, args),
    host: (operation, args) => call("host", operation, args),
    listen: (event, handler) => {
      const key = String(event);
      let set = listeners.get(key);
      if (!set) {
        set = new Set();
        listeners.set(key, set);
      }
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    },
    mediaUrl: (path) => mediaBase + encodeURIComponent(String(path)),
    windowLabel: __LABEL__,
  });
  Object.defineProperty(window, "lumivane", { value: bridge, enumerable: true });

  // Native replacements: the message box is not awaited, the question answers through a promise.
  window.alert = (message) => {
    call("host", "dialog.message", { message: message === undefined ? "" : String(message) }).catch(() => {});
  };
  window.confirm = (message) =>
    call("host", "dialog.confirm", { message: message === undefined ? "" : String(message) });

  // Links meant for a new window (target _blank, or Ctrl/Shift held) open in the system's handler.
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.target instanceof Element ? event.target : null;
    const link = start && start.closest("a[href]");
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let protocol;
    try {
      protocol = new URL(link.href).protocol;
    } catch {
      return;
    }
    if (!["http:", "https:", "mailto:", "tel:"].includes(protocol)) return;
    event.preventDefault();
    call("host", "opener.openUrl", { url: link.href }).catch((error) => {
      console.error("lumivane: could not open the link", error);
    });
  });
})();
)JS";

// Replaces only the first occurrence and leaves the text unchanged when `from` is absent; each
// placeholder appears once in the template.
void replace(std::string& text, std::string_view from, std::string_view to) {
  auto pos = text.find(from);
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
}

}  // namespace

std::string bridge_script(std::string_view window_label, std::string_view media_base) {
  std::string script(kTemplate);
  replace(script, "__MEDIA_BASE__", core::write_json(nlohmann::ordered_json(std::string(media_base))));
  replace(script, "__LABEL__", core::write_json(nlohmann::ordered_json(std::string(window_label))));
  return script;
}

// Both arguments are inserted verbatim and must already be JSON texts; for event "file-drop" the
// result calls emit("file-drop", {"paths":[...]}) inside an arrow function that checks emit is a
// function first.
std::string emit_script(std::string_view event_json, std::string_view payload_json) {
  std::string script = "(() => { const emit = window.__lumivaneEmit; if (typeof emit === \"function\") emit(";
  script += event_json;
  script += ", ";
  script += payload_json;
  script += "); })();";
  return script;
}

}  // namespace lumivane::desktop
