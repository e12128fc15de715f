/*
 * Exercises the video project commands project_save, project_get, project_list and project_delete
 * through a session fixture, and calls clean_project_name and project_io_error directly. Each test
 * starts with one ownerless session, kSession. A save answers the project id, and refusals come
 * back as INVALID_INPUT JSON with a Spanish message. The tests pin down name cleaning, the order
 * and limits of body checks, that identifiers are kept exactly as given, and that get answers the
 * body byte for byte. They also cover how list derives duration and clip counts, newest first, and
 * that another owner's projects are refused by every command.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/desktop/project_commands.h"
#include "session_fixture.h"

namespace lumivane::desktop::testing {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;

constexpr const char* kSession = "5e0c6b8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b";
constexpr const char* kOtherSession = "6f1d7c9b-2d3e-4f40-9bac-1d2e3f4a5b6c";
constexpr const char* kEmpty = R"({"tracks":[]})";

// The message is pasted in without escaping, so it must hold no quotes or backslashes.
std::string refusal(const std::string& message) {
  return R"({"code":"INVALID_INPUT","message":")" + message + "\"}";
}

// A valid document of exactly `size` bytes: the padding sits in a key only the page reads.
std::string body_of_size(std::size_t size) {
  const std::string head = R"({"tracks":[],"pad":")";
  const std::string tail = "\"}";
  // size must be at least 22, the head's 20 bytes plus the tail's 2.
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// A body with count tracks of one kind, with ids t0, t1, … and no clips.
std::string tracks_of(const char* kind, int count) {
  std::string out = R"({"tracks":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += R"({"id":"t)" + std::to_string(i) + R"(","kind":")" + kind + "\"}";
  }
  return out + "]}";
}

class ProjectCommands : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // Saves attach to this ownerless session unless a test passes another.
    add_session(kSession, std::nullopt, std::nullopt);
  }

  // A null id lets save make one; a string id must parse as an identifier.
  ordered_json save_args(ordered_json id, const std::string& name, const std::string& json,
                         const std::string& session = kSession) {
    return ordered_json{{"id", std::move(id)}, {"sessionId", session}, {"name", name}, {"json", json}};
  }

  std::string save(const std::string& name, const std::string& json, ordered_json id = nullptr) {
    // Returns the id the command answers.
    return value("project_save", save_args(std::move(id), name, json)).get<std::string>();
  }

  std::string stored_name(const std::string& id) {
    return scalar("SELECT name FROM video_projects WHERE id = ?1", {id});
  }

  // scalar answers text, so the count is converted here.
  int rows() { return std::stoi(scalar("SELECT COUNT(*) FROM video_projects")); }
};

TEST_F(ProjectCommands, NamesAreCleanedBeforeTheyAreStored) {
  const std::string letters(100, 'a');
  std::string enes;
  for (int i = 0; i < 100; ++i) enes += "ñ";
  std::string eighty_enes;
  for (int i = 0; i < 80; ++i) eighty_enes += "ñ";
  struct Case {
    std::string given;
    std::string stored;
  };
  // Whitespace-only names get the default. Control characters such as DEL are dropped. The cut to
  // 80 characters comes before trimming, so three blanks and 100 letters keep 77 letters. The cut
  // counts characters, not bytes: 100 ñ, 200 bytes, keep 80 ñ.
  const Case cases[] = {
      {"\t\n\t\n", "Proyecto sin nombre"},
      {" \t \n ", "Proyecto sin nombre"},
      {"\tdos palabras\n", "dos palabras"},
      {letters, std::string(80, 'a')},
      {"   " + letters, std::string(77, 'a')},
      {enes, eighty_enes},
      {"Boda\x7f de \xc2\x85"
       "Ana",
       "Boda de Ana"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(clean_project_name(c.given), c.stored);
    // The command stores the same cleaned name the helper returns.
    EXPECT_EQ(stored_name(save(c.given, kEmpty)), c.stored);
  }
}

TEST_F(ProjectCommands, SizeFormatAndTrackLimitsAreCheckedInOrder) {
  // 786'432 bytes (768 KiB) is the largest accepted body, stored unchanged.
  const std::string at_limit = body_of_size(786'432);
  const std::string id = save("x", at_limit);
  EXPECT_EQ(scalar("SELECT length(CAST(body AS BLOB)) FROM video_projects WHERE id = ?1", {id}), "786432");

  const std::string generic = refusal("Ese dato no es válido. Revísalo e inténtalo de nuevo.");
  // One byte over the 768 KiB limit gets the generic refusal, yet a body over 32 MiB gets the
  // too-large message, so the 32 MiB check runs first.
  EXPECT_EQ(rejection("project_save", save_args(nullptr, "x", body_of_size(786'433))), generic);
  EXPECT_EQ(rejection("project_save", save_args(nullptr, "x", body_of_size(33'554'433))),
            refusal("El proyecto es demasiado grande."));
  // Kind is case-sensitive, so "Video" is a format error.
  EXPECT_EQ(rejection("project_save", save_args(nullptr, "x", R"({"tracks":[{"id":"m","kind":"Video"}]})")),
            refusal("El proyecto no tiene un formato válido."));
  // The session id is read before the body.
  EXPECT_EQ(rejection("project_save", save_args(nullptr, "x", "{", "x")),
            refusal("Ese identificador de proyecto no es válido."));

  // 51 tracks exceed the cap of 50. Overlay is counted in the video limit, while audio and text
  // each have their own.
  EXPECT_EQ(rejection("project_save", save_args(nullptr, "x", tracks_of("overlay", 51))),
            refusal("Caben hasta 50 pistas de video y capas."));
  EXPECT_EQ(rejection("project_save", save_args(nullptr, "x", tracks_of("audio", 51))),
            refusal("Caben hasta 50 pistas de audio."));
  EXPECT_EQ(rejection("project_save", save_args(nullptr, "x", tracks_of("text", 51))),
            refusal("Caben hasta 50 pistas de texto."));
  // 50 of each kind is accepted; with the at-limit save above that makes 4 rows.
  for (const char* kind : {"video", "audio", "text"}) save("x", tracks_of(kind, 50));
  EXPECT_EQ(rows(), 4);
}

TEST_F(ProjectCommands, IdentifiersAreKeptAsGiven) {
  const std::string a = save("a", kEmpty);
  const std::string b = save("b", kEmpty);
  EXPECT_NE(a, b);
  // A generated id survives a parse and format round trip, so it is already in canonical text.
  EXPECT_EQ(a, core::identifier_text(*core::parse_identifier(a)));

  // Upper-case and braced forms are stored and answered as given. A get with the lower-case text
  // then misses.
  for (const std::string given :
       {"7B0C5D1E-0000-4000-8000-00000000000A", "{7b0c5d1e-0000-4000-8000-00000000000b}"}) {
    EXPECT_EQ(save("c", kEmpty, given), given);
    EXPECT_EQ(value("project_get", {{"id", given}}).at("id"), given);
  }
  EXPECT_EQ(rejection("project_get", {{"id", "7b0c5d1e-0000-4000-8000-00000000000a"}}),
            refusal("Ese proyecto no existe."));
  // A string id that is not an identifier is refused and stores nothing, so the count stays at 4:
  // a, b and the two given ids.
  EXPECT_EQ(rejection("project_save", save_args("x", "n", kEmpty)), refusal("Ese proyecto no es válido."));
  EXPECT_EQ(rows(), 4);
}

TEST_F(ProjectCommands, GetAnswersTheBodyByteForByteInKeyOrder) {
  // Whitespace, key order and 0.10000 must come back as saved, which shows the body is kept as
  // text.
  const std::string body =
      "{ \"sections\": [{\"id\":\"s1\"}],\n \"tracks\": "
      "[{\"id\":\"main\",\"kind\":\"video\",\"clips\":[{\"id\":\"c\","
      "\"kind\":\"photo\",\"durationMs\":1000,\"grade\":{\"temp\":0.10000},\"section\":\"s1\",\"linkClip\":"
      "null}]}],"
      "\"gradePresets\":[] }";
  const std::string id = save("Boda", body);
  const auto doc = value("project_get", {{"id", id}});
  EXPECT_EQ(
      core::write_json(doc),
      core::write_json(ordered_json{{"id", id}, {"name", "Boda"}, {"sessionId", kSession}, {"json", body}}));
}

TEST_F(ProjectCommands, ListIsNewestFirstWithLengthAndClips) {
  // Rows are written straight into the table, and the last column is the time the list is ordered
  // by. For p-old the fade makes durationMs 5500, not the plain sum of 7000.
  sql("INSERT INTO video_projects VALUES ('p-old', ?1, 'Vieja', ?2, 't', '2026-01-01T00:00:00+00:00')",
      {kSession,
       R"({"tracks":[{"id":"m","kind":"video","clips":[{"id":"a","kind":"color","durationMs":4000},)"
       R"({"id":"b","kind":"color","durationMs":3000,"transition":{"kind":"fade","durationMs":2000}}]}]})"});
  // A body whose tracks is null still lists, with duration 0 and clips 0.
  sql("INSERT INTO video_projects VALUES ('p-bad', ?1, 'Rota', '{\"tracks\":null}', 't', "
      "'2026-02-01T00:00:00+00:00')",
      {kSession});
  // p-new's duration is the latest end on any track: the text clip starting at 5 and lasting 10
  // ends at 15. clips counts all six clips across tracks.
  sql("INSERT INTO video_projects VALUES ('p-new', ?1, 'Nueva', ?2, 't', '2026-03-01T00:00:00+00:00')",
      {kSession, R"({"tracks":[{"id":"m","kind":"video","clips":[{"id":"a","kind":"color","durationMs":1},)"
                 R"({"id":"b","kind":"color","durationMs":1},{"id":"c","kind":"color","durationMs":1}]},)"
                 R"({"id":"o","kind":"overlay"},{"id":"t","kind":"text","clips":[{"id":"d","kind":"text",)"
                 R"("durationMs":10,"startMs":5},{"id":"e","kind":"text","durationMs":1}]},)"
                 R"({"id":"a","kind":"audio","clips":[{"id":"f","kind":"audio","durationMs":2}]}]})"});
  add_session(kOtherSession, std::nullopt, std::nullopt);
  // A row of another session is left out of kSession's list.
  sql("INSERT INTO video_projects VALUES ('p-else', ?1, 'Otra', '{\"tracks\":[]}', 't', 'z')",
      {kOtherSession});

  EXPECT_EQ(core::write_json(value("project_list", {{"sessionId", kSession}})),
            R"([{"id":"p-new","name":"Nueva","sessionId":")" + std::string(kSession) +
                R"(","durationMs":15,"clips":6,"updatedAt":"2026-03-01T00:00:00+00:00"},)"
                R"({"id":"p-bad","name":"Rota","sessionId":")" +
                kSession +
                R"(","durationMs":0,"clips":0,"updatedAt":"2026-02-01T00:00:00+00:00"},)"
                R"({"id":"p-old","name":"Vieja","sessionId":")" +
                kSession + R"(","durationMs":5500,"clips":2,"updatedAt":"2026-01-01T00:00:00+00:00"}])");
  // A malformed session id gets the identifier refusal.
  EXPECT_EQ(rejection("project_list", {{"sessionId", "nope"}}),
            refusal("Ese identificador de proyecto no es válido."));
}

TEST_F(ProjectCommands, AnotherOwnersProjectsAreUnavailableToEveryCommand) {
  const std::string mine = save("Mía", kEmpty);
  // This session belongs to someone-else, while nobody is signed in.
  add_session(kOtherSession, std::nullopt, std::string("someone-else"));
  sql("INSERT INTO video_projects VALUES ('p-theirs', ?1, 'Suya', '{\"tracks\":[]}', 't', 't')",
      {kOtherSession});
  // Snapshot of every row, to show that the refused calls below change nothing.
  const std::string before = scalar("SELECT group_concat(id || name || body, '|') FROM video_projects");

  EXPECT_EQ(rejection("project_get", {{"id", "p-theirs"}}), kProjectUnavailable);
  EXPECT_EQ(rejection("project_delete", {{"id", "p-theirs"}}), kProjectUnavailable);
  EXPECT_EQ(rejection("project_list", {{"sessionId", kOtherSession}}), kProjectUnavailable);
  // Saving into another owner's session is refused just like reading it.
  EXPECT_EQ(rejection("project_save", save_args(nullptr, "x", kEmpty, kOtherSession)), kProjectUnavailable);
  // A save under the id of another session's project stores nothing and says so.
  sign_in("someone-else");
  // Even signed in as the other owner, saving under the id of a kSession project is refused.
  EXPECT_EQ(rejection("project_save", save_args(mine, "Robada", kEmpty, kOtherSession)), kProjectUnavailable);
  sign_out();
  EXPECT_EQ(scalar("SELECT group_concat(id || name || body, '|') FROM video_projects"), before);

  // Delete answers null; a second delete finds nothing.
  EXPECT_TRUE(value("project_delete", {{"id", mine}}).is_null());
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(rejection("project_delete", {{"id", mine}}), refusal("Ese proyecto no existe."));
}

TEST_F(ProjectCommands, AStoredRowWithAMalformedSessionIdIsRefusedAsSuch) {
  // The row's session id is not an identifier, and get answers the identifier refusal, not
  // unavailable.
  sql("INSERT INTO video_projects VALUES ('p-odd', 'not-a-uuid', 'n', '{}', 't', 't')");
  EXPECT_EQ(rejection("project_get", {{"id", "p-odd"}}),
            refusal("Ese identificador de proyecto no es válido."));
}

TEST_F(ProjectCommands, IoErrorsAreLoggedWithTheirKind) {
  LogCapture logs;
  // The page gets only LOCAL_RESOURCE's default message; the io error's kind goes to a single
  // ERROR log line.
  const auto error = project_io_error(std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(core::write_json(core::ipc_error_to_json(error)),
            R"({"code":"LOCAL_RESOURCE","message":")" +
                std::string(core::ipc_error_default_message(core::IpcErrorCode::LocalResource)) + "\"}");
  const auto lines = logs.matching("project io failed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("ERROR"));
  EXPECT_THAT(lines[0], HasSubstr("kind=permission denied"));
}

}  // namespace
}  // namespace lumivane::desktop::testing
