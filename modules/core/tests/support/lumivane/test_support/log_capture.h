/*
 * Redirects the process log into memory for a test's lifetime and installs a silent log on
 * destruction; captured lines are read as copies, optionally narrowed by substring.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/core/log.h"

namespace lumivane::test_support {

// Collects every line the process log writes while it lives (through the given filter); the log is silent
// again afterwards.
class LogCapture {
 public:
  explicit LogCapture(std::string_view filter = "trace") : lines_(std::make_shared<Lines>()) {
    log::Settings settings;
    settings.filter = *log::Filter::parse(filter);
    settings.colour = false;
    // The writer shares ownership of the line store, so the store stays valid for as long as the
    // log keeps this writer.
    settings.writer = [lines = lines_](std::string_view line) {
      // Lines may arrive from several threads, so each append is serialised.
      std::lock_guard hold(lines->mutex);
      lines->text.emplace_back(line);
    };
    log::install(std::move(settings));
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    log::Settings quiet;
    quiet.filter = log::Filter();
    quiet.writer = [](std::string_view) {};
    log::install(std::move(quiet));
  }

  // A copy taken under the lock, so the caller can read it while logging goes on.
  std::vector<std::string> lines() const {
    std::lock_guard hold(lines_->mutex);
    return lines_->text;
  }

  // The lines that contain `fragment`.
  std::vector<std::string> matching(std::string_view fragment) const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
      if (line.find(fragment) != std::string::npos) out.push_back(line);
    }
    return out;
  }

 private:
  struct Lines {
    std::mutex mutex;
    std::vector<std::string> text;
  };
  std::shared_ptr<Lines> lines_;
};

}  // namespace lumivane::test_support
