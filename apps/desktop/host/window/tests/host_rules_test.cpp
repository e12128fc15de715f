// Rules of the window host that need no display: which addresses the opener hands to the system, which host
// operations a page may call, how the command line is read and how the bridge script is filled in.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_context.h"
#include "bridge_script.h"
#include "gtk_host.h"
#include "host_operations.h"

namespace lumivane::desktop {
namespace {

TEST(OpenerTest, OnlyWebMailAndPhoneAddresses) {
  struct Case {
    const char* url;
    bool accepted;
  };
  const std::vector<Case> cases{
      {"https://example.org/a?b=c", true},
      {"HTTP://example.org", true},
      {"mailto:someone@example.org", true},
      {"tel:+34123456789", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"lumivane://localhost/", false},
      {"smb://server/share", false},
      {"/usr/bin/xterm", false},
      {"", false},
      {"https", false},
      {"data:text/html,hi", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_accepts(c.url), c.accepted) << c.url;
}

TEST(HostOperationsTest, OnlyTheListedOperations) {
  for (const char* allowed :
       {"window.minimize", "window.toggleMaximize", "window.close", "window.isMaximized",
        "window.startDragging", "dialog.open", "dialog.save", "dialog.message", "dialog.confirm",
        "opener.openUrl", "opener.revealItem", "deepLink.current"}) {
    // Names must match exactly: a case difference ("Window.close"), a trailing space or an empty
    // name is refused.
    EXPECT_TRUE(host_operation_allowed(allowed)) << allowed;
  }
  for (const char* refused : {"window.destroy", "window.setAlwaysOnTop", "webview.toggleDevtools",
                              "shell.execute", "Window.close", "window.close ", ""}) {
    EXPECT_FALSE(host_operation_allowed(refused)) << refused;
  }
}

TEST(CommandLineTest, AutomationFlagAndDeepLinks) {
  // Deep links are picked out by their scheme regardless of case; other addresses and unknown
  // flags are ignored as options but still kept, all five arguments, in options.arguments.
  auto options =
      host_options_from_arguments({"/usr/bin/lumivane", "com.rumaxel.lumivane://open?session=1",
                                   "https://example.org", "--verbose", "COM.RUMAXEL.LUMIVANE:auth"});
  EXPECT_FALSE(options.automation);
  EXPECT_EQ(options.deep_links,
            (std::vector<std::string>{"com.rumaxel.lumivane://open?session=1", "COM.RUMAXEL.LUMIVANE:auth"}));
  EXPECT_EQ(options.arguments.size(), 5u);

  // The program's own name never counts, whatever it looks like.
  auto automated = host_options_from_arguments({"com.rumaxel.lumivane:self", "--automation"});
  EXPECT_TRUE(automated.automation);
  EXPECT_TRUE(automated.deep_links.empty());
}

TEST(BridgeScriptTest, ValuesAreInsertedAsJsonStrings) {
  auto script = bridge_script("ed\"itor</script>", "http://127.0.0.1:4000/abc/");
  // The quote in the label arrives escaped inside a JSON string literal, and neither placeholder
  // is left behind.
  EXPECT_NE(script.find(R"(windowLabel: "ed\"itor</script>")"), std::string::npos);
  EXPECT_NE(script.find(R"(const mediaBase = "http://127.0.0.1:4000/abc/";)"), std::string::npos);
  EXPECT_EQ(script.find("__LABEL__"), std::string::npos);
  EXPECT_EQ(script.find("__MEDIA_BASE__"), std::string::npos);

  // emit_script is given an event name and payload that are already JSON, inserts them verbatim,
  // and calls the emitter only if the page has defined it.
  EXPECT_EQ(
      emit_script(R"("file-drop")", R"({"paths":["/a b"]})"),
      R"JS((() => { const emit = window.__lumivaneEmit; if (typeof emit === "function") emit("file-drop", {"paths":["/a b"]}); })();)JS");
}

TEST(AppContextTest, NeedsTheDocumentAndDescribesTheMainWindow) {
  // Empty tables give an error. The embedded tables give exactly one main window with the sizes
  // 1440×900 and minimum 900×560, no decorations, and a single deep-link scheme.
  EXPECT_FALSE(build_app_context({}, {}).has_value());
  auto context = build_app_context(embedded_asset_table(), embedded_script_hashes());
  ASSERT_TRUE(context.has_value()) << context.error();
  ASSERT_EQ(context->windows.size(), 1u);
  const auto& main = context->windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Lumivane");
  EXPECT_EQ(main.url, "lumivane://localhost/index.html");
  EXPECT_EQ((std::vector<int>{main.width, main.height, main.min_width, main.min_height}),
            (std::vector<int>{1440, 900, 900, 560}));
  EXPECT_FALSE(main.decorated);
  EXPECT_EQ(main.background, (std::array<std::uint8_t, 4>{7, 11, 20, 255}));
  EXPECT_EQ(context->deep_link_schemes, std::vector<std::string>{"com.rumaxel.lumivane"});
}

}  // namespace
}  // namespace lumivane::desktop
