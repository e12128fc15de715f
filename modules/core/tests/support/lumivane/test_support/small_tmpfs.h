#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "lumivane/test_support/run_program.h"

namespace lumivane::test_support {

// Runs tests of this very program again inside a private mount namespace (`unshare -rm`, which Debian
// allows an ordinary user) with a small tmpfs mounted on `mount_point`, so a real full disk or a read-only
// folder can be tested without touching the machine. The inner run sees the folder in LUMIVANE_TMPFS.
// Nothing when user namespaces are refused here: the caller reports a skip.
inline std::optional<ProgramRun> run_on_small_tmpfs(const std::filesystem::path& mount_point,
                                                    const std::string& options,
                                                    const std::string& gtest_filter) {
  if (run_program({"unshare", "-rm", "true"}).status != 0) return std::nullopt;
  std::filesystem::create_directories(mount_point);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return run_program({"unshare", "-rm", "sh", "-c",
                      "mount -t tmpfs -o \"$1\" tmpfs \"$2\" && LUMIVANE_TMPFS=\"$2\" exec \"$3\" "
                      "--gtest_filter=\"$4\" --gtest_also_run_disabled_tests",
                      "sh", options, mount_point.string(), self, gtest_filter});
}

// The folder of the inner run, or nothing in the ordinary run.
inline std::optional<std::filesystem::path> small_tmpfs() {
  const char* dir = std::getenv("LUMIVANE_TMPFS");
  if (dir == nullptr) return std::nullopt;
  return std::filesystem::path(dir);
}

}  // namespace lumivane::test_support
