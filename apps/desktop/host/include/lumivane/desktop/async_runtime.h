#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

#include "lumivane/core/ipc_error.h"

namespace lumivane::desktop {

// The command runtime: a fixed pool of worker threads that run command tasks, and a growable pool for
// blocking work (files, the catalogue, child processes) so that a worker never waits on such work.
// Both pools live as long as the process.
void post_to_workers(std::function<void()> job);
void post_to_blocking_pool(std::function<void()> job);

// Logs the loss of blocking work of `command` and gives the error the caller answers with.
core::IpcError blocking_work_lost(const std::string& command);

template <typename T>
class Task;

namespace detail {

template <typename T>
struct TaskResult {
  std::optional<T> value;
  void return_value(T v) { value.emplace(std::move(v)); }
  T take() { return std::move(*value); }
};

template <>
struct TaskResult<void> {
  void return_void() noexcept {}
  void take() noexcept {}
};

}  // namespace detail

// A lazily started coroutine that runs when awaited (or when handed to spawn) and resumes its awaiter when it
// ends, on whichever thread it ended.
template <typename T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::TaskResult<T> {
    std::coroutine_handle<> continuation = std::noop_coroutine();
    std::exception_ptr exception;

    Task get_return_object() noexcept {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    auto final_suspend() noexcept {
      struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
          return h.promise().continuation;
        }
        void await_resume() noexcept {}
      };
      return FinalAwaiter{};
    }
    void unhandled_exception() noexcept { exception = std::current_exception(); }
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
    return handle_;
  }
  T await_resume() {
    if (handle_.promise().exception) std::rethrow_exception(handle_.promise().exception);
    return handle_.promise().take();
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

// Starts `task` on a worker thread. Nothing keeps a handle to it; `on_exception` runs on the worker when an
// exception escapes the task (it must not throw).
void spawn(Task<void> task, std::function<void()> on_exception);

namespace detail {

template <typename Result, typename Work>
class BlockingAwaitable {
 public:
  BlockingAwaitable(std::string command, Work work) : command_(std::move(command)), work_(std::move(work)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    // Nothing of `this` is touched after the job is posted: the job may resume the coroutine (and end this
    // awaitable's life) before post_to_blocking_pool returns.
    post_to_blocking_pool([this, awaiting] {
      try {
        result_.emplace(work_());
      } catch (...) {
        result_.reset();
      }
      if (!result_) result_.emplace(tl::unexpected(blocking_work_lost(command_)));
      post_to_workers([awaiting] { awaiting.resume(); });
    });
  }
  Result await_resume() { return std::move(*result_); }

 private:
  std::string command_;
  Work work_;
  std::optional<Result> result_;
};

}  // namespace detail

// Runs `work` (returning tl::expected<T, core::IpcError>) on the pool for blocking work; the awaiting task
// is resumed on a worker when it has finished, so no worker waits meanwhile. Work that ends by an exception
// is lost: the loss is logged under `command` and the answer is the default internal error.
//
// Name the work before awaiting it:
//   auto work = [catalog = state->catalog] { ... };
//   auto result = co_await run_blocking(call.name, std::move(work));
// g++ 12 destroys a lambda written directly inside a co_await expression twice, so a capture such as a
// shared_ptr would be released twice.
template <typename Work>
auto run_blocking(std::string command, Work work) {
  using Result = std::invoke_result_t<Work&>;
  return detail::BlockingAwaitable<Result, Work>(std::move(command), std::move(work));
}

}  // namespace lumivane::desktop
