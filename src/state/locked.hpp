#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace brisel::state {

// A value behind a read-write lock. Readers share the lock and never wait for each other;
// a replaced value is destroyed after the lock is released.
template <class T>
class RwLocked {
 public:
  explicit RwLocked(T value) : value_(std::move(value)) {}

  [[nodiscard]] T copy() const {
    std::shared_lock lock(mutex_);
    return value_;
  }

  template <class F>
  decltype(auto) read(F&& reader) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(reader)(std::as_const(value_));
  }

  template <class F>
  decltype(auto) write(F&& writer) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(writer)(value_);
  }

  void replace(T value) {
    {
      std::unique_lock lock(mutex_);
      std::swap(value_, value);
    }
    // `value` now holds the old record and goes away here, outside the lock.
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_;
};

// A value behind a mutual-exclusion lock.
template <class T>
class Locked {
 public:
  explicit Locked(T value) : value_(std::move(value)) {}

  [[nodiscard]] T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  template <class F>
  decltype(auto) with(F&& body) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(body)(value_);
  }

  template <class F>
  decltype(auto) with(F&& body) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(body)(value_);
  }

  void replace(T value) {
    {
      std::lock_guard lock(mutex_);
      std::swap(value_, value);
    }
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace brisel::state
