#include "lumivane/core/cancel.h"

#include <gtest/gtest.h>

namespace lumivane::core {
namespace {

TEST(Cancel, ReachesTheJobsRunningWhenGivenAndNoLaterOne) {
  auto source = std::make_shared<CancelSource>();
  source->cancel_running();  // nothing is running yet
  const CancelToken import(source);
  EXPECT_FALSE(import.cancelled());

  source->cancel_running();
  // A job started right after the cancel does not erase it for the one already running.
  const CancelToken smart_cut(source);
  EXPECT_TRUE(import.cancelled());
  EXPECT_FALSE(smart_cut.cancelled());

  source->cancel_running();
  EXPECT_TRUE(import.cancelled());
  EXPECT_TRUE(smart_cut.cancelled());
  EXPECT_FALSE(CancelToken().cancelled());
}

}  // namespace
}  // namespace lumivane::core
