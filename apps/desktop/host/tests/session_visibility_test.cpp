/*
 * Checks, for every mix of session creator, catalogue link and signed-in caller, that a session is
 * listed and answered only when the caller created it and its catalogue is absent or used by that
 * creator alone. Otherwise every command in the table answers with the same project-unavailable
 * payload a missing session gets. A second test checks that each command rejects a malformed
 * session id with one fixed invalid-input message. Both tests walk the same command table and add
 * sessionId to each entry's extra arguments.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session_fixture.h"

namespace lumivane::desktop {
namespace {

using nlohmann::ordered_json;
using testing::kProjectUnavailable;
using testing::SessionFixture;

// Where the session's catalogue stands.
enum class Link { None, Own, Shared, Archived };

struct Command {
  std::string name;
  ordered_json extra;  // arguments besides sessionId
};

// Every command that takes a session answers a session its caller may not see exactly like a missing one.
const std::vector<Command>& commands() {
  // A function-local static is built on first use and kept for the process, so both tests walk the
  // same seven commands in the same order.
  static const std::vector<Command> list = {
      {"session_get", ordered_json::object()},
      {"session_rename", {{"name", "x"}}},
      {"session_set_status", {{"status", "REVIEWING"}}},
      {"session_remove_assets", {{"assetIds", ordered_json::array()}}},
      {"session_metrics", ordered_json::object()},
      {"session_import", {{"paths", {"/nonexistent/lumivane"}}, {"probeMetadata", true}}},
      {"session_analyse", ordered_json::object()},
  };
  return list;
}

class SessionVisibility : public SessionFixture {};

TEST_F(SessionVisibility, OwnerAndCatalogueDecideWhoSeesASession) {
  const std::vector<std::optional<std::string>> owners = {std::nullopt, std::string("A"), std::string("B")};
  // n counts the cases from 1 to 24 (2 creators × 4 links × 3 callers) and becomes the last id
  // group, so each case adds fresh rows beside those of earlier cases. For example, case 5 uses
  // session aaaaaaaa-0000-4000-8000-000000000005.
  int n = 0;
  for (const auto& creator : {std::optional<std::string>(), std::optional<std::string>("A")}) {
    for (const Link link : {Link::None, Link::Own, Link::Shared, Link::Archived}) {
      for (const auto& caller : owners) {
        ++n;
        char session[37];
        char catalog[37];
        char other[37];
        // %012d pads n to the 12 digits of the last UUID group; 36 characters plus the terminator
        // fill the 37-byte buffers exactly.
        std::snprintf(session, sizeof session, "aaaaaaaa-0000-4000-8000-%012d", n);
        std::snprintf(catalog, sizeof catalog, "cccccccc-0000-4000-8000-%012d", n);
        std::snprintf(other, sizeof other, "dddddddd-0000-4000-8000-%012d", n);
        // Archived catalogues are still created, with the flag set, so the Archived case differs
        // from None only by that flag.
        if (link != Link::None) add_catalog(catalog, link == Link::Archived);
        add_session(session, link == Link::None ? std::nullopt : std::optional<std::string>(catalog),
                    creator);
        // The other session's owner is always the opposite of the creator: none when the creator
        // is A, and B when the creator is none.
        if (link == Link::Shared) {
          // A session of someone else on the same catalogue hides it from both sides.
          add_session(other, std::string(catalog), creator ? std::nullopt : std::optional<std::string>("B"));
        }
        if (caller) {
          sign_in(*caller);
        } else {
          sign_out();
        }
        // Equal optionals count as a match, so no creator with a signed-out caller is a match. For
        // example, creator none, link None, signed out is visible, while creator A, link Shared,
        // caller A is hidden.
        const bool visible = caller == creator && (link == Link::None || link == Link::Own);
        // The label names the case in failure output; link prints as its enum number, 0 for None
        // up to 3 for Archived.
        const std::string label = std::string("creator ") + creator.value_or("none") + ", link " +
                                  std::to_string(static_cast<int>(link)) + ", caller " +
                                  caller.value_or("none");

        bool listed = false;
        // The session counts as listed if any item in the list carries its id.
        for (const auto& item : value("session_list")) listed = listed || item["id"] == session;
        EXPECT_EQ(listed, visible) << label;

        for (const Command& command : commands()) {
          ordered_json args = command.extra;
          args["sessionId"] = session;
          auto answer = call(command.name, args);
          ASSERT_TRUE(answer.has_value());
          // Hidden means rejected with exactly the project-unavailable payload; any other answer,
          // resolved or rejected for another reason, counts as not hidden.
          const bool hidden = !answer->resolved && core::write_json(answer->value) == kProjectUnavailable;
          EXPECT_EQ(hidden, !visible)
              << label << ", " << command.name << ": " << core::write_json(answer->value);
        }
      }
    }
  }
}

TEST_F(SessionVisibility, MalformedIdentifiersAreRefusedByEveryCommand) {
  for (const Command& command : commands()) {
    ordered_json args = command.extra;
    // No session exists here, yet the answer is the invalid-id message rather than the unavailable
    // one, so the id is checked before any lookup.
    args["sessionId"] = "not-a-uuid";
    EXPECT_EQ(rejection(command.name, args),
              R"({"code":"INVALID_INPUT","message":"Ese identificador de proyecto no es válido."})")
        << command.name;
  }
}

}  // namespace
}  // namespace lumivane::desktop
