/*
 * Wraps a POSIX thread so that its name and stack size can be chosen. The start data passes
 * through the heap from the caller to the new thread, and `joinable_` records whether the handle
 * still has to be joined or detached.
 */
#include "audio/native_thread.hpp"

#include <cstring>
#include <memory>
#include <utility>

namespace brisel::audio {
namespace {

struct ThreadStart {
  std::string name;
  std::move_only_function<void()> body;
};

void* run_thread(void* argument) {
  const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  // Linux limits thread names to 15 bytes; a longer one is cut rather than refused.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  // The body has to catch its own exceptions, since its caller is the C thread entry.
  start->body();
  return nullptr;
}

}  // namespace

std::expected<NativeThread, std::string> NativeThread::start(const std::string& name,
                                                             std::size_t stack_size,
                                                             std::move_only_function<void()> body) {
  pthread_attr_t attributes;
  if (const int rc = pthread_attr_init(&attributes); rc != 0) {
    return std::unexpected(std::strerror(rc));
  }
  // A refused size, such as one below the system's minimum, skips the creation; `rc` carries the
  // error past the clean-up of the attributes to the shared check below.
  int rc = pthread_attr_setstacksize(&attributes, stack_size);
  // On the heap because the new thread may read it after this function has returned. If no thread
  // is created, the unique_ptr still frees it.
  auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
  NativeThread thread;
  if (rc == 0) {
    rc = pthread_create(&thread.handle_, &attributes, &run_thread, start.get());
  }
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    return std::unexpected(std::strerror(rc));
  }
  static_cast<void>(start.release());  // the thread owns it now
  thread.joinable_ = true;
  return thread;
}

NativeThread::NativeThread(NativeThread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

NativeThread& NativeThread::operator=(NativeThread&& other) noexcept {
  if (this != &other) {
    // The old thread is waited for first, since overwriting its handle would leave nothing to join
    // it by.
    join();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

void NativeThread::join() {
  if (joinable_) {
    joinable_ = false;
    pthread_join(handle_, nullptr);
  }
}

void NativeThread::detach() {
  if (joinable_) {
    joinable_ = false;
    pthread_detach(handle_);
  }
}

}  // namespace brisel::audio
