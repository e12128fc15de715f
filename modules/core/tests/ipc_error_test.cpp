/*
 * Fixes the IPC error model: each IpcErrorCode has a set numeric value, three text spellings and a
 * default message, and an IpcError built from a code and a message renders as a display string, a
 * debug string and a two-member JSON object. CodeRow and EscapeRow tables drive parameterized
 * tests, and a further table checks that CoreError display joins a prefix for each kind with its
 * detail. JSON expectations are compared after write_json, so they also depend on that writer's
 * escaping and number rules.
 */
#include "lumivane/core/ipc_error.h"

#include <gtest/gtest.h>

#include "lumivane/core/core_error.h"
#include "lumivane/core/json_writer.h"

namespace lumivane::core {
namespace {

// One row per code: the underlying byte value, the name used by display and debug, the JSON
// spelling, the label, and the default message with its length.
struct CodeRow {
  IpcErrorCode code;
  std::uint8_t value;
  const char* name;
  const char* json;
  const char* label;
  const char* message;
  // Counted in UTF-8 bytes, not characters, so each accented letter in the message adds two.
  std::size_t message_bytes;
};

const CodeRow kCodes[] = {
    {IpcErrorCode::InvalidInput, 0, "InvalidInput", "INVALID_INPUT", "invalid-input",
     "Ese dato no es v\xC3\xA1lido. Rev\xC3\xADsalo e int\xC3\xA9ntalo de nuevo.", 56},
    {IpcErrorCode::LocalResource, 1, "LocalResource", "LOCAL_RESOURCE", "local-resource",
     "No se pudo completar la operaci\xC3\xB3n con archivos o con el cat\xC3\xA1logo. Revisa la carpeta "
     "elegida "
     "(que exista y tengas permiso para escribir) e int\xC3\xA9ntalo de nuevo.",
     160},
    {IpcErrorCode::MediaToolchain, 2, "MediaToolchain", "MEDIA_TOOLCHAIN", "media-toolchain",
     "No se pudo leer este video. Puede que FFmpeg no est\xC3\xA9 instalado o que el archivo est\xC3\xA9 "
     "da\xC3\xB1"
     "ado.",
     95},
    {IpcErrorCode::Auth, 3, "Auth", "AUTH", "auth",
     "No se complet\xC3\xB3 el inicio de sesi\xC3\xB3n. Int\xC3\xA9ntalo de nuevo y termina el proceso en el "
     "navegador que se abre.",
     107},
    {IpcErrorCode::Internal, 4, "Internal", "INTERNAL", "internal",
     "Lumivane no pudo completar la operaci\xC3\xB3n.", 41},
};

class IpcErrorCodeTest : public ::testing::TestWithParam<CodeRow> {};

TEST_P(IpcErrorCodeTest, TextFormsAndDefaultMessage) {
  const CodeRow& row = GetParam();
  // Pins the underlying value of each code, so reordering or inserting enumerators fails here.
  EXPECT_EQ(static_cast<std::uint8_t>(row.code), row.value);
  EXPECT_EQ(ipc_error_code_name(row.code), row.name);
  EXPECT_EQ(ipc_error_code_json(row.code), row.json);
  EXPECT_EQ(ipc_error_code_label(row.code), row.label);

  const IpcError error = command_error_default(row.code);
  EXPECT_EQ(error.code, row.code);
  EXPECT_EQ(error.message, row.message);
  // Checks the byte length separately from the text comparison.
  EXPECT_EQ(error.message.size(), row.message_bytes);
  // ipc_error_default_message must return the same sentence that command_error_default stores.
  EXPECT_EQ(ipc_error_default_message(row.code), row.message);
}

TEST_P(IpcErrorCodeTest, JsonFormHasCodeThenMessage) {
  const CodeRow& row = GetParam();
  // The expected object has "code" first and "message" second, with nothing else.
  const std::string expected =
      std::string("{\"code\":\"") + row.json + "\",\"message\":\"" + row.message + "\"}";
  EXPECT_EQ(write_json(ipc_error_to_json(command_error_default(row.code))), expected);
}

// Each case is named after the code, giving names such as
// AllCodes/IpcErrorCodeTest.TextFormsAndDefaultMessage/Auth.
INSTANTIATE_TEST_SUITE_P(AllCodes, IpcErrorCodeTest, ::testing::ValuesIn(kCodes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IpcError, CommandErrorCopiesTheGivenSentence) {
  std::string sentence = "Ese archivo no est\xC3\xA1 disponible.";
  const IpcError error = command_error(IpcErrorCode::InvalidInput, sentence);
  // Clearing the source after construction shows the error holds its own copy of the text, not a
  // view into the caller's string.
  sentence.clear();
  EXPECT_EQ(error.code, IpcErrorCode::InvalidInput);
  EXPECT_EQ(error.message, "Ese archivo no est\xC3\xA1 disponible.");
}

TEST(IpcError, EmptyMessageKeepsBothMembersInOrder) {
  const auto json = ipc_error_to_json(command_error(IpcErrorCode::Auth, ""));
  // Size 2 shows an empty message is still written as a member, and the first key shows member
  // order is kept.
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json.begin().key(), "code");
  EXPECT_EQ(write_json(json), R"({"code":"AUTH","message":""})");
}

TEST(IpcError, DisplayIsNameColonMessage) {
  const IpcError error = command_error(IpcErrorCode::Internal, "diagnostic failure requested by the caller");
  EXPECT_EQ(ipc_error_display(error), "Internal: diagnostic failure requested by the caller");
}

// A message with its expected display, debug and JSON renderings.
struct EscapeRow {
  const char* message;
  const char* display;
  const char* debug;
  const char* json;
};

// The text form writes the message raw; the debug and JSON forms escape it, each in its own style.
const EscapeRow kEscapes[] = {
    {"say \"hi\"\nnext\\line", "MediaToolchain: say \"hi\"\nnext\\line",
     R"(IpcError { code: MediaToolchain, message: "say \"hi\"\nnext\\line" })",
     R"({"code":"MEDIA_TOOLCHAIN","message":"say \"hi\"\nnext\\line"})"},
    {"tab\there\rcr", "MediaToolchain: tab\there\rcr",
     R"(IpcError { code: MediaToolchain, message: "tab\there\rcr" })",
     R"({"code":"MEDIA_TOOLCHAIN","message":"tab\there\rcr"})"},
    {"esc\x1b del\x7f", "MediaToolchain: esc\x1b del\x7f",
     R"(IpcError { code: MediaToolchain, message: "esc\u{1b} del\u{7f}" })",
     "{\"code\":\"MEDIA_TOOLCHAIN\",\"message\":\"esc\\u001b del\x7f\"}"},
    {"v\xC3\xA1lido 'ok'", "MediaToolchain: v\xC3\xA1lido 'ok'",
     "IpcError { code: MediaToolchain, message: \"v\xC3\xA1lido 'ok'\" }",
     "{\"code\":\"MEDIA_TOOLCHAIN\",\"message\":\"v\xC3\xA1lido 'ok'\"}"},
    // Bytes that are not UTF-8 never break either escaped form.
    {"bad\xFF", "MediaToolchain: bad\xFF", R"(IpcError { code: MediaToolchain, message: "bad\u{fffd}" })",
     "{\"code\":\"MEDIA_TOOLCHAIN\",\"message\":\"bad\xEF\xBF\xBD\"}"},
};

class IpcErrorEscapeTest : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(IpcErrorEscapeTest, EachFormEscapesAsItShould) {
  const EscapeRow& row = GetParam();
  const IpcError error = command_error(IpcErrorCode::MediaToolchain, row.message);
  EXPECT_EQ(ipc_error_display(error), row.display);
  EXPECT_EQ(ipc_error_debug(error), row.debug);
  EXPECT_EQ(write_json(ipc_error_to_json(error)), row.json);
}

INSTANTIATE_TEST_SUITE_P(Messages, IpcErrorEscapeTest, ::testing::ValuesIn(kEscapes));

TEST(IpcError, OutOfRangeCodeReadsAsInternal) {
  // 200 lies outside the five defined values, and the name and JSON spelling fall back to the
  // Internal forms.
  const auto bogus = static_cast<IpcErrorCode>(200);
  EXPECT_EQ(ipc_error_code_name(bogus), "Internal");
  EXPECT_EQ(ipc_error_code_json(bogus), "INTERNAL");
}

// A core error kind, its detail text and the expected display.
struct CoreRow {
  CoreErrorKind kind;
  const char* detail;
  const char* text;
};

const CoreRow kCoreErrors[] = {
    {CoreErrorKind::InvalidIdentifier, "abc", "invalid identifier: abc"},
    {CoreErrorKind::InvalidIdentifier, "", "invalid identifier: "},
    {CoreErrorKind::InvalidContentHash, "xyz", "invalid content hash: xyz"},
    {CoreErrorKind::UnsupportedMediaExtension, "ogg", "unsupported media extension: ogg"},
    {CoreErrorKind::InvalidConfiguration, "tenant missing", "invalid configuration: tenant missing"},
    {CoreErrorKind::InvalidInput, "size", "invalid input: size"},
    {CoreErrorKind::InvalidAuthState, "no token", "authentication state is invalid: no token"},
};

class CoreErrorTest : public ::testing::TestWithParam<CoreRow> {};

// An empty detail still keeps the prefix and its trailing space, as the second row shows.
TEST_P(CoreErrorTest, DisplayIsPrefixThenDetail) {
  const CoreRow& row = GetParam();
  EXPECT_EQ(core_error_display(CoreError{row.kind, row.detail}), row.text);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, CoreErrorTest, ::testing::ValuesIn(kCoreErrors));

}  // namespace
}  // namespace lumivane::core
