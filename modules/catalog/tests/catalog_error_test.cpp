/*
 * Tests how catalogue errors turn into text and into IPC errors, and how check_destination_folder
 * judges a path. Each error variant has a fixed English text and a fixed IPC code. The detailed
 * text is written only to the log, once, at ERROR level under the lumivane_catalog::error target,
 * and never reaches the IPC message.
 */
#include <fstream>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/catalog/catalog_error.h"
#include "test_support.h"

namespace lumivane::catalog {
namespace {

using core::IpcErrorCode;
using ::testing::HasSubstr;
using testing::LogCapture;
using ::testing::SizeIs;
using testing::TempDir;

struct ErrorCase {
  CatalogError error;
  std::string text;
  IpcErrorCode code;
};

TEST(CatalogError, TextFormsAndCommandErrors) {
  // Sqlite, IO, schema and metadata-encoding errors map to LocalResource, while a non-directory
  // path and domain errors map to InvalidInput. An empty path yields text that starts with a
  // space.
  const ErrorCase cases[] = {
      {SqliteError::failure(19, "constraint failed"), "sqlite error: constraint failed (code 19)",
       IpcErrorCode::LocalResource},
      {IoFailure{"/datos/fotos", std::make_error_code(std::errc::permission_denied)},
       "io error at /datos/fotos: Permission denied", IpcErrorCode::LocalResource},
      {SchemaTooNew{13, 12}, "schema is newer than this build (database 13, supported 12)",
       IpcErrorCode::LocalResource},
      {NotADirectory{""}, " is not a directory", IpcErrorCode::InvalidInput},
      {NotADirectory{"/tmp/a.txt"}, "/tmp/a.txt is not a directory", IpcErrorCode::InvalidInput},
      {core::CoreError{core::CoreErrorKind::InvalidIdentifier, "xyz"},
       "domain error: invalid identifier: xyz", IpcErrorCode::InvalidInput},
      {MetadataEncode{"bad value"}, "failed to encode asset metadata: bad value",
       IpcErrorCode::LocalResource},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(catalog_error_text(c.error), c.text);
    // The capture is made inside the loop, so each case sees only its own log line and SizeIs(1)
    // holds.
    LogCapture log;
    const core::IpcError ipc = catalog_error_to_ipc(c.error);
    EXPECT_EQ(ipc, core::command_error_default(c.code)) << c.text;
    // The English detail goes to the log only.
    const auto lines = log.lines_containing("catalog operation failed");
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_THAT(lines[0], HasSubstr("ERROR"));
    EXPECT_THAT(lines[0], HasSubstr("lumivane_catalog::error"));
    EXPECT_THAT(lines[0], HasSubstr(c.text));
    EXPECT_THAT(ipc.message, ::testing::Not(HasSubstr(c.text)));
  }
}

TEST(CatalogError, InvalidInputReachesThePageAsItsDefaultSentence) {
  const auto ipc = catalog_error_to_ipc(NotADirectory{"/x"});
  const auto json = core::ipc_error_to_json(ipc);
  EXPECT_EQ(json["code"], "INVALID_INPUT");
  // The page gets the Spanish default sentence for INVALID_INPUT, not the English detail.
  EXPECT_EQ(json["message"], "Ese dato no es válido. Revísalo e inténtalo de nuevo.");
}

TEST(CheckDestinationFolder, AcceptsFoldersAndMissingPathsRefusesFilesAndEmpty) {
  TempDir dir;
  std::ofstream(dir.path() / "foto.jpg") << "x";
  std::filesystem::create_directory(dir.path() / "salida");
  std::filesystem::create_directory_symlink(dir.path() / "salida", dir.path() / "enlace");

  // A directory, a symlink to a directory and a nested path that does not exist yet are all
  // accepted.
  EXPECT_TRUE(check_destination_folder(dir.path() / "salida"));
  EXPECT_TRUE(check_destination_folder(dir.path() / "enlace"));
  EXPECT_TRUE(check_destination_folder(dir.path() / "todavia-no" / "existe"));

  // A regular file and an empty path are refused with NotADirectory.
  auto file = check_destination_folder(dir.path() / "foto.jpg");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), CatalogError(NotADirectory{(dir.path() / "foto.jpg").string()}));

  auto empty = check_destination_folder("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(catalog_error_text(empty.error()), " is not a directory");
}

}  // namespace
}  // namespace lumivane::catalog
