#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace lumivane::core {

namespace poison_lock_detail {

// The exclusive lock of `Owner` (PoisonMutex or PoisonSharedMutex). Released while an exception unwinds
// through it, it marks the owner poisoned: the value may be half-updated, so later users get nothing instead
// of the value.
template <typename Owner, typename T>
class ExclusiveGuard {
 public:
  ExclusiveGuard(ExclusiveGuard&& other) noexcept
      : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
  ExclusiveGuard& operator=(ExclusiveGuard&&) = delete;
  ExclusiveGuard(const ExclusiveGuard&) = delete;
  ~ExclusiveGuard() {
    if (owner_ == nullptr) return;
    if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    owner_->mutex_.unlock();
  }
  T& operator*() const { return owner_->value_; }
  T* operator->() const { return &owner_->value_; }

 private:
  friend Owner;
  explicit ExclusiveGuard(Owner* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}

  // The owner's lock() or write().
  static std::optional<ExclusiveGuard> acquire(Owner* owner) {
    owner->mutex_.lock();
    if (owner->poisoned_) {
      owner->mutex_.unlock();
      return std::nullopt;
    }
    return ExclusiveGuard(owner);
  }

  // The owner's try_lock(): nothing when the lock is held elsewhere or poisoned.
  static std::optional<ExclusiveGuard> try_acquire(Owner* owner) {
    if (!owner->mutex_.try_lock()) return std::nullopt;
    if (owner->poisoned_) {
      owner->mutex_.unlock();
      return std::nullopt;
    }
    return ExclusiveGuard(owner);
  }

  Owner* owner_;
  int exceptions_;
};

}  // namespace poison_lock_detail

// A mutex around a value that is marked poisoned when a guard is released while an exception unwinds through
// it.
template <typename T>
class PoisonMutex {
 public:
  using Guard = poison_lock_detail::ExclusiveGuard<PoisonMutex, T>;

  template <typename... Args>
  explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Blocks until the lock is free; nothing (and the lock released again) when it is poisoned.
  std::optional<Guard> lock() { return Guard::acquire(this); }

  // Never waits: nothing when another thread holds the lock or it is poisoned.
  std::optional<Guard> try_lock() { return Guard::try_acquire(this); }

  bool is_poisoned() const { return poisoned_.load(); }

 private:
  friend Guard;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

// A read/write lock around a value. Only a writer that unwinds poisons it: readers cannot leave it
// half-updated.
template <typename T>
class PoisonSharedMutex {
 public:
  using WriteGuard = poison_lock_detail::ExclusiveGuard<PoisonSharedMutex, T>;

  class ReadGuard {
   public:
    ReadGuard(ReadGuard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    ReadGuard& operator=(ReadGuard&&) = delete;
    ReadGuard(const ReadGuard&) = delete;
    ~ReadGuard() {
      if (owner_ != nullptr) owner_->mutex_.unlock_shared();
    }
    const T& operator*() const { return owner_->value_; }
    const T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonSharedMutex;
    explicit ReadGuard(const PoisonSharedMutex* owner) : owner_(owner) {}
    const PoisonSharedMutex* owner_;
  };

  template <typename... Args>
  explicit PoisonSharedMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  PoisonSharedMutex(const PoisonSharedMutex&) = delete;
  PoisonSharedMutex& operator=(const PoisonSharedMutex&) = delete;

  std::optional<ReadGuard> read() const {
    mutex_.lock_shared();
    if (poisoned_) {
      mutex_.unlock_shared();
      return std::nullopt;
    }
    return ReadGuard(this);
  }

  std::optional<WriteGuard> write() { return WriteGuard::acquire(this); }

 private:
  friend WriteGuard;
  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace lumivane::core
