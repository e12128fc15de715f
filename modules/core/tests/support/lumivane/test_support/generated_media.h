#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumivane::test_support {

// Writes `out` with FFmpeg's own generators: `ffmpeg -v error -y ARGS 'OUT'` run by the shell (so ARGS may
// quote filter graphs), reading nothing. Empty on success, otherwise the command that failed.
inline std::string make_media(const std::filesystem::path& ffmpeg, const std::string& args,
                              const std::filesystem::path& out) {
  const std::string command =
      "'" + ffmpeg.string() + "' -v error -y " + args + " '" + out.string() + "' </dev/null";
  return std::system(command.c_str()) == 0 ? std::string() : command;
}

}  // namespace lumivane::test_support
