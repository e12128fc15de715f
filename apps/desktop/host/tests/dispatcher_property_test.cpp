/*
 * Sends every command in the table, except those that install, restart, open a window or reach the
 * network, 32 generated argument values each. Each call must answer within 5 s with either a
 * resolved value that write_json can serialise or a rejection in one of two readable forms.
 * ArgumentMaker draws the arguments from a fixed seed: mixed JSON with edge numbers, odd strings
 * and paths kept under a temporary media folder. Afterwards the fixture's catalogue is queried to
 * show that nothing outside that folder was catalogued and that some calls reached the ingest.
 */
#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/core/ipc_error.h"
#include "lumivane/core/json_writer.h"
#include "lumivane/core/utf8.h"
#include "lumivane/test_support/file_contents.h"

namespace lumivane::desktop {
namespace {

using namespace std::string_literals;
using nlohmann::ordered_json;
using testing::PendingCall;
using testing::StateFixture;
using testing::TempDir;

// Left out: their job is to install, restart, open a window or reach the network.
const std::set<std::string_view> kLeftOut = {"environment_install",
                                             "environment_restart",
                                             "editor_open",
                                             "auth_sign_in",
                                             "auth_restore",
                                             "auth_sign_out",
                                             "ai_compare",
                                             "ai_critique_many",
                                             "ai_image",
                                             "ai_image_save",
                                             "ai_run",
                                             "ai_status",
                                             "captions_transcribe"};

// Every key of the command table's arguments, and a few no command knows.
const std::vector<std::string> kKeys = {
    "path",       "paths",    "destination", "source",        "probeMetadata", "sessionId",  "catalogId",
    "limit",      "assetId",  "assetIds",    "size",          "name",          "status",     "verdict",
    "count",      "ai",       "what",        "positionMs",    "kind",          "startMs",    "endMs",
    "label",      "markId",   "look",        "targetSeconds", "projectId",     "id",         "json",
    "style",      "effect",   "title",       "quality",       "fileName",      "options",    "inMs",
    "durationMs", "seconds",  "key",         "cube",          "pngBase64",     "jpegBase64", "params",
    "maxEdge",    "target",   "deep",        "items",         "skillId",       "edited",     "extra",
    "",           "__proto__"};
// Keys whose generated values are paths rather than free text, so absolute paths stay below the
// root.
const std::set<std::string> kPathKeys = {"path", "paths", "destination", "source"};

// Argument objects made from a fixed seed: wrong types, missing and extra keys, numbers at and beyond the
// integer edges, strings with U+0000, lone surrogates and 100,000 characters. Paths stay inside `root`.
class ArgumentMaker {
 public:
  // A fixed seed gives the same sequence of argument objects on every run, so a failure repeats.
  ArgumentMaker(std::uint64_t seed, std::string root) : random_(seed), root_(std::move(root)) {}

  ordered_json args() {
    // Of 20 equally likely draws, one gives an array, one gives null and the other 18 give an
    // object.
    switch (pick(20)) {
      case 0:
        return ordered_json::array({1, "x"});  // lumivane-cmd passes any JSON value on
      case 1:
        return nullptr;
      default:
        break;
    }
    ordered_json out = ordered_json::object();
    // Up to five random keys; a repeated key overwrites its earlier value.
    const std::size_t keys = pick(6);
    for (std::size_t i = 0; i < keys; ++i) {
      const std::string& key = kKeys[pick(kKeys.size())];
      out[key] = value(kPathKeys.contains(key));
    }
    // The keys every catalogue command needs, so the calls also get past the argument checks.
    if (pick(3) != 0) out["probeMetadata"] = pick(2) == 0;
    if (pick(3) != 0) out["path"] = path();
    if (pick(3) == 0) out["catalogId"] = text();
    return out;
  }

 private:
  // Uniform over 0 to n-1; n must be at least 1, since n - 1 would wrap around for 0.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  std::string text() {
    static const std::vector<std::string> pieces = {"",
                                                    "a",
                                                    "\0"s,
                                                    "\xed\xa0\x80",
                                                    "\xed\xbf\xbf",
                                                    "\xff",
                                                    "ñandú",
                                                    " ",
                                                    "ü\0ü"s,
                                                    "7f2b4c1e-7d4a-4c3b-9e8f-1a2b3c4d5e6f",
                                                    "DRAFT",
                                                    "REVIEWING",
                                                    "KEEP",
                                                    "😀",
                                                    "..",
                                                    "-1"};
    // One time in 25, a single byte taken from the first three bytes of that literal, repeated
    // 100,000 times.
    if (pick(25) == 0) return std::string(100'000, "xñ\0"[pick(3)]);
    std::string out;
    // Zero to three pieces joined, so empty text is frequent.
    for (std::size_t i = pick(4); i > 0; --i) out += pieces[pick(pieces.size())];
    // A leading slash gets an x in front, so free text is never an absolute path.
    if (!out.empty() && out.front() == '/') out.insert(0, "x");
    return out;
  }

  // Absolute only below the test's own folder; otherwise relative, empty or cut by a NUL there.
  std::string path() {
    static const std::vector<std::string> tails = {"",
                                                   "/",
                                                   "/card",
                                                   "/card/",
                                                   "/card/a.jpg",
                                                   "\0"s,
                                                   "/card\0/sub"s,
                                                   "/\0"s,
                                                   "/\xed\xa0\x80",
                                                   "/\xff",
                                                   "/ card ",
                                                   "/missing",
                                                   "/card/sub",
                                                   "//card"};
    // One draw in six gives free text, one a 100,000-character name under the root, and the other
    // four the root plus a tail.
    switch (pick(6)) {
      case 0:
        return text();
      case 1:
        return root_ + "/" + std::string(100'000, 'x');
      default:
        return root_ + tails[pick(tails.size())];
    }
  }

  // Integers at and just past the 32- and 64-bit edges, doubles beyond the integer range, negative
  // zero and a fraction.
  ordered_json number() {
    switch (pick(12)) {
      case 0:
        return 0;
      case 1:
        return -1;
      case 2:
        return std::uint64_t{4294967295u};
      case 3:
        return std::uint64_t{4294967296u};
      case 4:
        return std::numeric_limits<std::int64_t>::max();
      case 5:
        return std::numeric_limits<std::int64_t>::min();
      case 6:
        return std::numeric_limits<std::uint64_t>::max();
      case 7:
        return 18446744073709551616.0;  // one beyond u64
      case 8:
        return -9223372036854775809.0;  // one below i64
      case 9:
        return 1e308;
      case 10:
        return -0.0;
      default:
        return 0.5;
    }
  }

  ordered_json value(bool is_path) {
    // Cases 5 to 7 fall to the default, so a plain string or path comes three times in eight.
    switch (pick(8)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 0;
      case 2:
        return number();
      case 3: {
        ordered_json list = ordered_json::array();
        for (std::size_t i = pick(4); i > 0; --i)
          list.push_back(pick(4) == 0 ? ordered_json(7) : ordered_json(is_path ? path() : text()));
        return list;
      }
      case 4:
        // A nested object with an empty key and generated text.
        return ordered_json{{"x", pick(2) == 0}, {"", text()}};
      default:
        return is_path ? path() : text();
    }
  }

  std::mt19937_64 random_;
  std::string root_;
};

// A rejection the page can read: the host's argument text, or a command error with a known code and a
// sentence.
bool well_formed_rejection(const ordered_json& value) {
  // A string answer is the host's argument-check message, recognised by its prefix.
  if (value.is_string()) return value.get_ref<const std::string&>().starts_with("invalid args `");
  // An object must hold exactly code and message, the message must be a non-empty string, and the
  // code must equal one of the five listed codes.
  if (!value.is_object() || value.size() != 2 || !value.contains("code") || !value.contains("message"))
    return false;
  if (!value["message"].is_string() || value["message"].get_ref<const std::string&>().empty()) return false;
  for (auto code :
       {core::IpcErrorCode::InvalidInput, core::IpcErrorCode::LocalResource,
        core::IpcErrorCode::MediaToolchain, core::IpcErrorCode::Auth, core::IpcErrorCode::Internal}) {
    if (value["code"] == core::ipc_error_code_json(code)) return true;
  }
  return false;
}

class DispatcherProperty : public StateFixture {
 protected:
  TempDir media_;
};

TEST_F(DispatcherProperty, EveryCommandAnswersAnyArgumentsWithAValueOrAWellFormedError) {
  const testing::LogCapture quiet("off");  // the refusals log warnings by the hundred
  std::filesystem::create_directories(media_.path() / "card" / "sub");
  test_support::write_file(media_.path() / "card" / "a.jpg", "\xFF\xD8xxxx\xFF\xD9"s);
  // Same seed on every run, with absolute paths rooted at the media folder.
  ArgumentMaker maker(20261214, media_.path().string());
  int calls = 0;
  for (const CommandEntry& entry : command_table()) {
    if (kLeftOut.contains(entry.name)) continue;
    for (int round = 0; round < 32; ++round) {
      const ordered_json args = maker.args();
      // A lossily converted dump of the arguments, cut to 300 characters, for failure messages;
      // the replace handler keeps dump from throwing on invalid UTF-8.
      const std::string shown =
          core::utf8_lossy(args.dump(-1, ' ', false, ordered_json::error_handler_t::replace).substr(0, 300));
      PendingCall pending;
      // dispatch_command returns false for an unknown name, so true shows that every listed entry
      // is dispatchable.
      ASSERT_TRUE(dispatch_command(*state_, pending.make(std::string(entry.name), args))) << entry.name;
      ASSERT_TRUE(pending.ready_within(std::chrono::seconds(5))) << entry.name << " " << shown;
      const testing::Answer& answer = pending.answer.get();
      if (answer.resolved) {
        EXPECT_NO_THROW(core::write_json(answer.value)) << entry.name << " " << shown;
      } else {
        EXPECT_TRUE(well_formed_rejection(answer.value))
            << entry.name << " " << shown << " -> "
            << answer.value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
      }
      ++calls;
    }
  }
  // At 32 rounds per command, more than 2000 calls needs at least 63 commands left in, guarding
  // against the loop skipping most of the table.
  EXPECT_GT(calls, 2000);
  // Nothing outside the test's own folder was catalogued.
  auto connection = state_->catalog->lock();
  // Counts catalogues whose root path does not begin with the media folder's path; value_or(-1)
  // makes a failed query fail the check.
  auto outside =
      (*connection)
          ->query_one(
              "SELECT COUNT(*) FROM catalogs WHERE substr(root_path, 1, length(?1)) <> ?1",
              [](const catalog::SqliteRow& row) { return row.integer(0); }, media_.path().string());
  EXPECT_EQ(outside.value_or(-1), 0);
  // Some calls got through to the ingest, so the bodies were reached, not only the argument checks.
  auto inside = (*connection)->query_one("SELECT COUNT(*) FROM catalogs", [](const catalog::SqliteRow& row) {
    return row.integer(0);
  });
  // value_or(0) makes a failed query fail here too.
  EXPECT_GT(inside.value_or(0), 0);
}

}  // namespace
}  // namespace lumivane::desktop
