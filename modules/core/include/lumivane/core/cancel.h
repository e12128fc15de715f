#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace lumivane::core {

// The program's one cancel: it reaches every job running when it is given, and no job started later.
// A cancel raises a count; each job remembers the count at its start and stops once it differs. Starting a
// job therefore never erases a cancel meant for another one that is still running.
class CancelSource {
 public:
  void cancel_running() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t count() const noexcept { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> count_{0};
};

// What a job holds: taken when the job starts. A default token is never cancelled.
class CancelToken {
 public:
  CancelToken() = default;
  explicit CancelToken(std::shared_ptr<const CancelSource> source)
      : source_(std::move(source)), start_(source_ ? source_->count() : 0) {}

  bool cancelled() const noexcept { return source_ && source_->count() != start_; }

 private:
  std::shared_ptr<const CancelSource> source_;
  std::uint64_t start_ = 0;
};

}  // namespace lumivane::core
