/*
 * Tests the async runtime. run_blocking passes the work's value or error through, and turns an
 * exception into a fixed Internal error that is logged without its cause. Slow blocking work must
 * not starve other commands or quick work. An exception escaping a spawned task must reach the
 * handler given to spawn. run_in_task bridges a coroutine to a std::future so tests can wait with
 * a timeout.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "lumivane/desktop/async_runtime.h"

namespace lumivane::desktop {
namespace {

using core::IpcError;
using core::IpcErrorCode;
using testing::PendingCall;
using testing::StateFixture;

// A gate that blocking work waits on until the test opens it.
class Gate {
 public:
  // The predicate guards against spurious wakeups, and it returns at once if open() already ran
  // before wait().
  void wait() {
    std::unique_lock hold(mutex_);
    opened_cv_.wait(hold, [this] { return open_; });
  }
  // open_ is set under the mutex so a waiter cannot miss it. Notifying after the lock is released
  // lets woken waiters take the mutex straight away.
  void open() {
    {
      std::lock_guard hold(mutex_);
      open_ = true;
    }
    opened_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_cv_;
  bool open_ = false;
};

// The promise is shared because the spawned coroutine outlives this call. The null handler passes
// no callback for an escaping exception.
template <typename T>
std::future<tl::expected<T, IpcError>> run_in_task(std::function<tl::expected<T, IpcError>()> work,
                                                   std::string command = "test_command") {
  auto promise = std::make_shared<std::promise<tl::expected<T, IpcError>>>();
  auto future = promise->get_future();
  spawn(
      [](std::shared_ptr<std::promise<tl::expected<T, IpcError>>> out,
         std::function<tl::expected<T, IpcError>()> job, std::string name) -> Task<void> {
        auto result = co_await run_blocking(std::move(name), std::move(job));
        out->set_value(std::move(result));
      }(promise, std::move(work), std::move(command)),
      nullptr);
  return future;
}

TEST(RunBlocking, GivesTheWorksValueOrError) {
  auto value = run_in_task<int>([] { return tl::expected<int, IpcError>(41 + 1); });
  auto error = run_in_task<int>([] {
    return tl::expected<int, IpcError>(tl::unexpect, IpcError{IpcErrorCode::LocalResource, "disk"});
  });
  // The 10-second bounds turn a hang into a failed assertion instead of a stuck test run.
  ASSERT_EQ(value.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(error.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(value.get(), 42);
  EXPECT_EQ(error.get().error(), (IpcError{IpcErrorCode::LocalResource, "disk"}));
}

TEST(RunBlocking, WorkEndingByAnExceptionIsLostLoggedAndAnsweredAsInternal) {
  testing::LogCapture log("warn");
  auto lost =
      run_in_task<int>([]() -> tl::expected<int, IpcError> { throw std::runtime_error("secret cause"); },
                       "catalog_index_folder");
  ASSERT_EQ(lost.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto result = lost.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (IpcError{IpcErrorCode::Internal, "Lumivane no pudo completar la operación."}));
  const auto lines = log.matching("background task did not complete");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR lumivane_desktop_lib::commands: background task did not complete "
                          "command=catalog_index_folder"),
            std::string::npos)
      << lines[0];
  // The thrown message must not appear in the log line; only the command name is logged.
  EXPECT_EQ(lines[0].find("secret cause"), std::string::npos) << "the cause is not logged";
}

// More tasks than there are worker threads all wait on slow blocking work; a command dispatched meanwhile is
// still answered, and so is quick blocking work of another task.
TEST_F(StateFixture, SlowBlockingWorkDoesNotStallOtherCommands) {
  Gate gate;
  // This queues more blocked jobs than there are hardware threads. For example, 8 threads give
  // 2·8+4 = 20 jobs, and a reported concurrency of 0 falls back to 2, giving 8.
  const std::size_t waiting = 2 * std::max(2u, std::thread::hardware_concurrency()) + 4;
  std::vector<std::future<tl::expected<int, IpcError>>> slow;
  std::atomic<std::size_t> started{0};
  for (std::size_t i = 0; i < waiting; ++i) {
    slow.push_back(run_in_task<int>([&gate, &started, i] {
      ++started;
      gate.wait();
      return tl::expected<int, IpcError>(static_cast<int>(i));
    }));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls until every job has entered the gate, which proves all of them run at the same time
  // rather than queueing.
  while (started.load() < waiting && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(started.load(), waiting) << "every slow job runs at once on the growable pool";

  PendingCall other;
  ASSERT_TRUE(dispatch_command(*state_, other.make("session_list")));
  auto quick = run_in_task<int>([] { return tl::expected<int, IpcError>(7); });
  EXPECT_TRUE(other.ready_within(std::chrono::seconds(5)));
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(quick.get(), 7);
  // The slow jobs are still blocked here, so the quick answers above did not wait for a slow job
  // to finish.
  for (auto& job : slow) EXPECT_NE(job.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

  gate.open();
  for (std::size_t i = 0; i < waiting; ++i) {
    ASSERT_EQ(slow[i].wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(slow[i].get(), static_cast<int>(i));
  }
}

TEST(Spawn, AnExceptionEscapingATaskReachesItsHandler) {
  std::promise<void> handled;
  spawn(
      []() -> Task<void> {
        throw std::runtime_error("broken task");
        // The co_return makes the lambda a coroutine, so the throw happens inside the task instead
        // of at the call.
        co_return;
      }(),
      [&handled] { handled.set_value(); });
  EXPECT_EQ(handled.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace lumivane::desktop
