#include "lumivane/desktop/async_runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "lumivane/core/log.h"

namespace lumivane::desktop {
namespace {

using Job = std::function<void()>;

void run_job(Job& job) noexcept {
  try {
    job();
  } catch (...) {
    // Jobs report their own failures; a stray exception must not take a pool thread down with it.
  }
}

// A fixed set of threads taking jobs from one queue. Never destroyed: its threads live as long as the
// process.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) std::thread([this] { loop(); }).detach();
  }

  void post(Job job) {
    {
      std::lock_guard hold(mutex_);
      queue_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      Job job;
      {
        std::unique_lock hold(mutex_);
        ready_.wait(hold, [this] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      run_job(job);
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
};

// Grows a thread whenever every thread is busy (up to a cap), and lets a thread go after it has been idle for
// a while, so long blocking jobs never hold up a short one behind them.
class BlockingPool {
 public:
  void post(Job job) {
    bool spawn_thread = false;
    {
      std::lock_guard hold(mutex_);
      queue_.push_back(std::move(job));
      if (queue_.size() > idle_ && threads_ < kMaxThreads) {
        ++threads_;
        spawn_thread = true;
      }
    }
    if (spawn_thread) {
      std::thread([this] { loop(); }).detach();
    } else {
      ready_.notify_one();
    }
  }

 private:
  static constexpr std::size_t kMaxThreads = 512;
  static constexpr std::chrono::seconds kIdleLimit{10};

  void loop() {
    std::unique_lock hold(mutex_);
    for (;;) {
      if (queue_.empty()) {
        ++idle_;
        const bool woken = ready_.wait_for(hold, kIdleLimit, [this] { return !queue_.empty(); });
        --idle_;
        if (!woken) {
          --threads_;
          return;
        }
      }
      Job job = std::move(queue_.front());
      queue_.pop_front();
      hold.unlock();
      run_job(job);
      hold.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

WorkerPool& workers() {
  static auto* pool = new WorkerPool(std::max<std::size_t>(2, std::thread::hardware_concurrency()));
  return *pool;
}

BlockingPool& blocking_pool() {
  static auto* pool = new BlockingPool();
  return *pool;
}

// A coroutine that nobody awaits: it moves itself onto a worker, runs the task and frees itself at the end.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
};

struct ResumeOnWorker {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    post_to_workers([handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

Detached run_detached(Task<void> task, std::function<void()> on_exception) {
  co_await ResumeOnWorker{};
  bool failed = false;
  try {
    co_await std::move(task);
  } catch (...) {
    failed = true;
  }
  if (failed && on_exception) on_exception();
}

}  // namespace

void post_to_workers(std::function<void()> job) {
  workers().post(std::move(job));
}

void post_to_blocking_pool(std::function<void()> job) {
  blocking_pool().post(std::move(job));
}

core::IpcError blocking_work_lost(const std::string& command) {
  LV_LOG_ERROR("lumivane_desktop_lib::commands", "background task did not complete", {"command", command});
  return core::command_error_default(core::IpcErrorCode::Internal);
}

void spawn(Task<void> task, std::function<void()> on_exception) {
  run_detached(std::move(task), std::move(on_exception));
}

}  // namespace lumivane::desktop
