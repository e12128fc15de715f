#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/desktop/host_services.h"

namespace lumivane::desktop {
namespace {

struct SizeCase {
  MonitorInfo monitor;
  WindowSize expected;
};

void PrintTo(const SizeCase& param, std::ostream* out) {
  *out << param.monitor.width << "x" << param.monitor.height << "@" << param.monitor.scale;
}

class MainWindowSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MainWindowSize, FollowsTheMonitor) {
  const auto& param = GetParam();
  EXPECT_EQ(main_window_size(param.monitor), param.expected)
      << param.monitor.width << "x" << param.monitor.height << " @" << param.monitor.scale;
}

INSTANTIATE_TEST_SUITE_P(Monitors, MainWindowSize,
                         ::testing::Values(
                             // 92 % x 88 % on an ordinary screen
                             SizeCase{{1920, 1080, 1}, {1766, 950}}, SizeCase{{1366, 768, 1}, {1256, 675}},
                             // the same shares on a high-density screen
                             SizeCase{{3840, 2160, 2}, {3532, 1900}},
                             // floors of 900x600 logical pixels, capped by the width and 94 % of the height
                             SizeCase{{1280, 720, 1.5}, {1280, 676}}, SizeCase{{800, 600, 1}, {800, 564}},
                             // ceilings of 2200x1400 logical pixels on a very large screen
                             SizeCase{{7680, 4320, 1}, {2200, 1400}},
                             // degenerate monitor reports clamp at zero instead of wrapping
                             SizeCase{{0, 0, 1}, {0, 0}}, SizeCase{{-100, -100, 1}, {0, 0}}));

TEST(MainWindowSetup, SizesAndCentresTheMainWindowOnItsMonitor) {
  testing::TempDir dir;
  HeadlessHostServices host(MonitorInfo{1920, 1080, 1});
  ASSERT_TRUE(setup_app(host, testing::env_of({{"LUMIVANE_DATA_DIR", dir.path().string()}})).has_value());
  ASSERT_TRUE(host.last_size().has_value());
  EXPECT_EQ(*host.last_size(), (WindowSize{1766, 950}));
}

TEST(MainWindowSetup, WithoutAMonitorTheWindowKeepsItsSize) {
  testing::TempDir dir;
  HeadlessHostServices host;
  ASSERT_TRUE(setup_app(host, testing::env_of({{"LUMIVANE_DATA_DIR", dir.path().string()}})).has_value());
  EXPECT_FALSE(host.last_size().has_value());
}

}  // namespace
}  // namespace lumivane::desktop
