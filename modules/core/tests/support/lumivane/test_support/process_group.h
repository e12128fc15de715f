/*
 * Counts the living members of a process group by scanning /proc.
 */
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lumivane::test_support {

// The processes whose process group is `group`, zombies left out.
inline int live_members_of(pid_t group) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The command name sits in parentheses and may hold spaces or ')', so fields are read after
    // the last ')': state, parent id, group id.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    int pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) != 3) continue;
    // Z and X are the zombie and dead states.
    if (pgrp == group && state != 'Z' && state != 'X') ++count;
  }
  return count;
}

}  // namespace lumivane::test_support
