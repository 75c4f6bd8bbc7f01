#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>

#include "runtime/scheduler.hpp"

namespace brisel::shell::gtk {

// Timers on a GLib main context: delayed work runs on the main thread, where window queries
// answer inline. The floating bar's tracking and toasts and the overlay's preview run on it, so
// none of them ever waits for the main loop from another thread.
class MainLoopScheduler final : public runtime::Scheduler {
 public:
  // The default main context when none is given.
  explicit MainLoopScheduler(GMainContext* context = nullptr);
  ~MainLoopScheduler() override;
  MainLoopScheduler(const MainLoopScheduler&) = delete;
  MainLoopScheduler& operator=(const MainLoopScheduler&) = delete;

  // From any thread.
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;

  // Drops the timers still waiting and refuses new ones. Call it, and destroy the scheduler,
  // on the thread that runs the context.
  void stop();

 private:
  struct Timer {
    MainLoopScheduler* owner;
    std::function<void()> work;
    GSource* source = nullptr;
  };
  static gboolean on_timeout(gpointer timer);
  static void on_destroy(gpointer timer);
  // Takes the timer out of the waiting set; false when stop() has dropped it already.
  bool claim(GSource* source);

  GMainContext* context_;
  std::mutex mutex_;
  std::set<GSource*> waiting_;  // each holds a reference of ours
  bool stopped_ = false;
};

}  // namespace brisel::shell::gtk
