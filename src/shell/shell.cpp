#include "shell/shell.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace brisel::shell {
namespace {

// Where a caller of run_on_main waits for its closure.
class MainWait {
 public:
  void finish(bool ran) {
    {
      const std::lock_guard lock(mutex_);
      finished_ = true;
      ran_ = ran;
    }
    done_.notify_all();
  }

  bool wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_; });
    return ran_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool ran_ = false;
};

// Travels with the posted closure and releases the waiter when the closure goes away, run or
// not: a closure that the stopping loop drops still lets its caller go.
class MainWaitRelease {
 public:
  explicit MainWaitRelease(std::shared_ptr<MainWait> wait) : wait_(std::move(wait)) {}
  MainWaitRelease(const MainWaitRelease&) = delete;
  MainWaitRelease& operator=(const MainWaitRelease&) = delete;
  ~MainWaitRelease() { wait_->finish(ran_); }

  void mark_ran() { ran_ = true; }

 private:
  std::shared_ptr<MainWait> wait_;
  bool ran_ = false;
};

}  // namespace

bool Shell::run_on_main(const std::function<void()>& closure) {
  if (on_main_thread()) {
    closure();
    return true;
  }
  auto wait = std::make_shared<MainWait>();
  post_to_main([&closure, release = std::make_shared<MainWaitRelease>(wait)] {
    closure();
    release->mark_ran();
  });
  return wait->wait();
}

}  // namespace brisel::shell
