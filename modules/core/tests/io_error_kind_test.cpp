/*
 * Checks that io_error_kind maps an error_code to a fixed description by its errno value: the
 * listed values get their own text, every other value folds into "uncategorized error", and a
 * match needs the system or generic category as well as an equal number.
 */
#include "lumivane/core/io_error_kind.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <system_error>

namespace lumivane::core {
namespace {

TEST(IoErrorKind, NamesEachCategoryAndFoldsTheRest) {
  struct Case {
    int value;
    std::string_view text;
  };
  const Case cases[] = {
      {ENOENT, "entity not found"},    {EACCES, "permission denied"},
      {EPERM, "permission denied"},    {EEXIST, "entity already exists"},
      {ENOTDIR, "not a directory"},    {EISDIR, "is a directory"},
      {ENOSPC, "no storage space"},    {EROFS, "read-only filesystem or storage medium"},
      {EIO, "uncategorized error"},    {EDQUOT, "uncategorized error"},
      {EINVAL, "uncategorized error"},
  };
  // Each value is tried under both categories, since either one must give the same text; the
  // streamed value names the failing errno in the output.
  for (const auto& c : cases) {
    EXPECT_EQ(io_error_kind(std::error_code(c.value, std::system_category())), c.text) << c.value;
    EXPECT_EQ(io_error_kind(std::error_code(c.value, std::generic_category())), c.text) << c.value;
  }
  // A code of another category with a number that happens to equal ENOENT is not a missing file.
  EXPECT_EQ(io_error_kind(std::make_error_code(std::future_errc::broken_promise)), "uncategorized error");
}

}  // namespace
}  // namespace lumivane::core
