/*
 * Checks the single-line layout of format_line: a UTC time stamp with microseconds, a
 * right-aligned five-character level, the target with a colon, the message, then space-separated
 * key=value fields, with control characters escaped and optional ANSI colour. Field constructors
 * turn numbers, booleans, strings and paths into text. A threaded test points standard output at a
 * temporary file, logs from eight threads through an installed empty writer, and parses each line
 * back to show that lines arrive whole and none go missing.
 */
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/core/log.h"

namespace lumivane::log {
namespace {

using namespace std::chrono_literals;

// 2026-12-14T13:51:23.000042Z
const std::chrono::system_clock::time_point kTime =
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 13h + 51min + 23s + 42us;

TEST(LogLine, PlainFormat) {
  const Field fields[] = {{"category", "api_base_url_invalid"}, {"count", 3}};
  EXPECT_EQ(format_line(kTime, Level::Error, "lumivane_desktop_lib::config", "API base URL is invalid",
                        fields, false),
            "2026-12-14T13:51:23.000042Z ERROR lumivane_desktop_lib::config: API base URL is invalid "
            "category=api_base_url_invalid count=3\n");
}

TEST(LogLine, ColourSetsOffLevelAndTarget) {
  // With colour on, the level is wrapped in SGR 33 and the target with its colon in SGR 2, each
  // followed by a reset; the message stays uncoloured.
  EXPECT_EQ(format_line(kTime, Level::Warn, "lumivane_desktop_lib", "m", {}, true),
            "2026-12-14T13:51:23.000042Z \x1b[33m WARN\x1b[0m \x1b[2mlumivane_desktop_lib:\x1b[0m m\n");
}

TEST(LogLine, LevelsAreFiveCharactersRightAligned) {
  const std::pair<Level, std::string> cases[] = {{Level::Error, "ERROR"},
                                                 {Level::Warn, " WARN"},
                                                 {Level::Info, " INFO"},
                                                 {Level::Debug, "DEBUG"},
                                                 {Level::Trace, "TRACE"}};
  for (const auto& [level, text] : cases) {
    EXPECT_EQ(format_line(kTime, level, "t", "m", {}, false),
              "2026-12-14T13:51:23.000042Z " + text + " t: m\n");
  }
}

TEST(LogLine, TimeKeepsSixDigitsAcrossTheDay) {
  const auto midnight = std::chrono::sys_days{std::chrono::year{2000} / 2 / 29};
  EXPECT_THAT(format_line(midnight, Level::Info, "t", "m", {}, false),
              ::testing::StartsWith("2000-02-29T00:00:00.000000Z"));
  // One nanosecond before midnight truncates to .999999 instead of rounding into the next second,
  // and midnight itself keeps six zero digits.
  EXPECT_THAT(format_line(midnight + 24h - 1ns, Level::Info, "t", "m", {}, false),
              ::testing::StartsWith("2000-02-29T23:59:59.999999Z"));
}

// A line break or an escape sequence inside a value must not split the event or reach the terminal raw.
TEST(LogLine, ControlCharactersAreEscaped) {
  const Field fields[] = {{"error", "near \"x\"\nsyntax\terror\x1b[31m"}};
  // CR, LF, tab and ESC become backslash text so the event stays on one line; double quotes in a
  // value are left as they are.
  EXPECT_EQ(
      format_line(kTime, Level::Error, "t", "two\r\nlines", fields, false),
      "2026-12-14T13:51:23.000042Z ERROR t: two\\r\\nlines error=near \"x\"\\nsyntax\\terror\\x1b[31m\n");
}

TEST(LogField, ValuesAreLocaleFreeText) {
  // Integers are plain decimals with no grouping, and doubles use the shortest form, so 2.5e16
  // gives "2.5e+16".
  EXPECT_EQ(Field("n", std::numeric_limits<std::uint64_t>::max()).value, "18446744073709551615");
  EXPECT_EQ(Field("n", std::int64_t{-42}).value, "-42");
  EXPECT_EQ(Field("b", true).value, "true");
  EXPECT_EQ(Field("b", false).value, "false");
  EXPECT_EQ(Field("d", 0.1).value, "0.1");
  EXPECT_EQ(Field("d", 2.5e16).value, "2.5e+16");
  EXPECT_EQ(Field("s", std::string("text")).value, "text");
  EXPECT_EQ(Field("p", std::filesystem::path("/data/lumivane")).value, "/data/lumivane");
}

// Events from many threads at once reach standard output as whole lines, none lost.
TEST(LogThreads, EveryLineStaysWholeOnStandardOutput) {
  const auto capture_path = std::filesystem::temp_directory_path() /
                            ("lumivane-log-threads-" + std::to_string(::getpid()) + ".txt");
  // Flushes before swapping descriptors so earlier buffered output still reaches the real stdout;
  // the dup keeps a handle for restoring it.
  std::fflush(stdout);
  const int saved_stdout = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved_stdout, 0);
  std::FILE* capture = std::fopen(capture_path.c_str(), "w");
  ASSERT_NE(capture, nullptr);
  // Descriptor 1 now refers to the capture file, so anything written to standard output lands
  // there.
  ASSERT_GE(::dup2(::fileno(capture), STDOUT_FILENO), 0);

  // Colour is on and the writer is empty; the regex below expects the green INFO escapes in the
  // captured output.
  install(Settings{*Filter::parse("info"), true, {}});
  constexpr int kThreads = 8;
  constexpr int kEvents = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEvents; ++i) {
        // Values of varying length make a torn write visible.
        LV_LOG_INFO("lumivane_desktop_lib::threads", "event", {"thread", t}, {"index", i},
                    {"payload", std::string(static_cast<std::size_t>((t * 37 + i) % 300), 'a' + t)});
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Flush, restore the saved descriptor, then install an empty Filter so later tests write nothing
  // to the file.
  std::fflush(stdout);
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);
  std::fclose(capture);
  install(Settings{Filter(), false, {}});

  std::ifstream in(capture_path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  std::filesystem::remove(capture_path);
  const std::string text = content.str();
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');

  const std::regex line_form(
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z \x1b\[32m INFO\x1b\[0m \x1b\[2mlumivane_desktop_lib::threads:\x1b\[0m )"
      R"(event thread=(\d) index=(\d+) payload=([a-h]*))");
  std::set<std::pair<int, int>> seen;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    // regex_match needs the whole line to fit the form, so any interleaving of two events fails
    // here.
    ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
    const int t = std::stoi(match[1]);
    const int i = std::stoi(match[2]);
    EXPECT_EQ(match[3].str(), std::string(static_cast<std::size_t>((t * 37 + i) % 300), 'a' + t));
    EXPECT_TRUE(seen.insert({t, i}).second) << line;
  }
  // Each (thread, index) pair was unique, so reaching the full 3200 count means no event was lost.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEvents));
}

}  // namespace
}  // namespace lumivane::log
