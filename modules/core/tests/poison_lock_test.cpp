/*
 * Tests a lock wrapper whose lock() and try_lock() give an optional guard to the wrapped value,
 * and that becomes poisoned when a guard is destroyed during exception unwinding. Once it is
 * poisoned, every later lock attempt returns empty. The shared variant behaves the same for writer
 * guards, but read guards never poison it.
 */
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "lumivane/core/poison_lock.h"

namespace lumivane::core {
namespace {

TEST(PoisonMutex, OnlyAGuardReleasedByAnExceptionPoisonsTheLock) {
  PoisonMutex<int> value(1);
  {
    // The optional holds the guard, and a second dereference reaches the int inside.
    auto guard = value.lock();
    ASSERT_TRUE(guard.has_value());
    **guard = 2;
  }
  // An exception thrown and caught while the guard is alive, but not unwinding through it, is harmless.
  {
    // The exception is caught inside the guard's scope, so the guard is destroyed normally and
    // causes no poisoning.
    auto guard = value.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::exception&) {
    }
  }
  EXPECT_FALSE(value.is_poisoned());
  EXPECT_EQ(**value.lock(), 2);

  // The guard dies while the exception unwinds past it, which poisons the lock even though the
  // value was already changed to 3.
  try {
    auto guard = value.lock();
    **guard = 3;
    throw std::runtime_error("midway");
  } catch (const std::exception&) {
  }
  EXPECT_TRUE(value.is_poisoned());
  EXPECT_FALSE(value.lock().has_value());
  // Had the first refused lock() left the mutex held, this second call would block instead of
  // returning empty.
  EXPECT_FALSE(value.lock().has_value()) << "the refused lock was released again";
}

TEST(PoisonMutex, TryLockNeverWaitsAndRefusesAPoisonedLock) {
  PoisonMutex<int> value(1);
  {
    auto held = value.lock();
    ASSERT_TRUE(held.has_value());
    bool other_got_it = true;
    // The attempt runs on another thread while the lock is held; try_lock returns empty instead of
    // waiting.
    std::thread([&] { other_got_it = value.try_lock().has_value(); }).join();
    EXPECT_FALSE(other_got_it) << "held by another thread";
  }
  EXPECT_TRUE(value.try_lock().has_value()) << "free again";

  try {
    auto guard = value.lock();
    throw std::runtime_error("midway");
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(value.try_lock().has_value());
  EXPECT_FALSE(value.try_lock().has_value()) << "the refused lock was released again";
}

TEST(PoisonSharedMutex, ReadersNeverPoisonWritersDo) {
  PoisonSharedMutex<int> value(5);
  try {
    auto reader = value.read();
    throw std::runtime_error("reader failed");
  } catch (const std::exception&) {
  }
  ASSERT_TRUE(value.read().has_value());
  // Two read guards exist at once, so reads share the lock.
  auto first = value.read();
  auto second = value.read();
  EXPECT_TRUE(first.has_value() && second.has_value()) << "readers share the lock";
  // Both readers are released before the writer section, which would otherwise wait on them.
  first.reset();
  second.reset();

  try {
    auto writer = value.write();
    throw std::runtime_error("writer failed");
  } catch (const std::exception&) {
  }
  // A poisoned writer makes reads fail as well as writes.
  EXPECT_FALSE(value.read().has_value());
  EXPECT_FALSE(value.write().has_value());
}

}  // namespace
}  // namespace lumivane::core
