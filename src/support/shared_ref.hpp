#pragma once

#include <concepts>
#include <memory>
#include <stdexcept>
#include <utility>

namespace brisel::support {

// A shared handle that always holds an object: a part of the program that several owners keep
// alive (the runtime's detached tasks among them), reached like a reference. It is made from a
// handle that holds an object; an empty one is a fault of the wiring and throws where the handle
// is made rather than where it is first used. Moving one copies it, so that a moved-from handle
// still holds its object.
template <class T>
class SharedRef {
 public:
  explicit SharedRef(std::shared_ptr<T> handle) : handle_(std::move(handle)) {
    if (!handle_) throw std::invalid_argument("an empty shared handle where an object is needed");
  }

  // A handle of a derived type, or of a const-qualified view, shares the same object.
  template <class U>
  requires std::convertible_to<U*, T*> SharedRef(
      const SharedRef<U>& other)  // NOLINT(google-explicit-constructor): a handle's upcast
      : handle_(other.shared()) {}

  // A part of a shared whole (a member of it): the handle keeps the whole alive.
  template <class Whole>
  SharedRef(const SharedRef<Whole>& whole, T& part) : handle_(whole.shared(), &part) {}

  SharedRef(const SharedRef&) = default;
  SharedRef& operator=(const SharedRef&) = default;
  // Copies: a moved-from handle still holds its object.
  // NOLINTNEXTLINE(performance-move-constructor-init)
  SharedRef(SharedRef&& other) noexcept : handle_(other.handle_) {}
  SharedRef& operator=(SharedRef&& other) noexcept {
    handle_ = other.handle_;
    return *this;
  }
  ~SharedRef() = default;

  T& operator*() const noexcept { return *handle_; }
  T* operator->() const noexcept { return handle_.get(); }
  [[nodiscard]] const std::shared_ptr<T>& shared() const noexcept { return handle_; }

 private:
  std::shared_ptr<T> handle_;
};

// Makes the object and the one handle that holds it.
template <class T, class... Args>
SharedRef<T> make_shared_ref(Args&&... args) {
  return SharedRef<T>(std::make_shared<T>(std::forward<Args>(args)...));
}

}  // namespace brisel::support
