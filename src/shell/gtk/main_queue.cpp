#include "shell/gtk/main_queue.hpp"

#include <exception>
#include <string>
#include <utility>

#include "support/log.hpp"

namespace brisel::shell::gtk {
namespace {

// An exception must not unwind through GLib's C frames: it is logged and the loop goes on.
void run_guarded(const std::function<void()>& closure) {
  try {
    closure();
  } catch (const std::exception& error) {
    support::log_line(std::string("main-thread work failed: ") + error.what());
  } catch (...) {
    support::log_line("main-thread work failed");
  }
}

}  // namespace

MainQueue::MainQueue(GMainContext* context) : context_(context) {}

MainQueue::~MainQueue() { close(); }

void MainQueue::post(std::function<void()> closure) {
  {
    const std::lock_guard lock(mutex_);
    if (!closed_) {
      queued_.push_back(std::move(closure));
      if (wakeup_ == nullptr) {
        wakeup_ = g_idle_source_new();
        g_source_set_priority(wakeup_, G_PRIORITY_DEFAULT);
        g_source_set_callback(wakeup_, &MainQueue::on_wakeup, this, nullptr);
        g_source_attach(wakeup_, context_);
      }
      return;
    }
  }
  // Closed: the closure is destroyed here, outside the lock, since its destructor may post.
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queued_);
  }
  detach_wakeup();
  dropped.clear();
}

bool MainQueue::closed() const {
  const std::lock_guard lock(mutex_);
  return closed_;
}

gboolean MainQueue::on_wakeup(gpointer self) {
  return static_cast<MainQueue*>(self)->run_queued() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool MainQueue::run_queued() {
  std::size_t budget = 0;
  {
    const std::lock_guard lock(mutex_);
    budget = queued_.size();
  }
  // Closures posted meanwhile wait for the next pass, so that the loop keeps serving events.
  for (; budget > 0; --budget) {
    std::function<void()> next;
    {
      const std::lock_guard lock(mutex_);
      if (closed_ || queued_.empty()) {
        break;
      }
      next = std::move(queued_.front());
      queued_.pop_front();
    }
    run_guarded(next);
  }
  GSource* finished = nullptr;
  {
    // Checked and detached under one lock: a post that comes after sees no wake-up source and
    // attaches a new one.
    const std::lock_guard lock(mutex_);
    if (!closed_ && !queued_.empty()) {
      return true;
    }
    finished = std::exchange(wakeup_, nullptr);
  }
  if (finished != nullptr) {
    g_source_destroy(finished);
    g_source_unref(finished);
  }
  return false;
}

void MainQueue::detach_wakeup() {
  GSource* wakeup = nullptr;
  {
    const std::lock_guard lock(mutex_);
    wakeup = std::exchange(wakeup_, nullptr);
  }
  if (wakeup != nullptr) {
    g_source_destroy(wakeup);
    g_source_unref(wakeup);
  }
}

}  // namespace brisel::shell::gtk
