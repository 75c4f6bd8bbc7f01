#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace brisel::shell::gtk {

// Closures for a GLib main context, posted from any thread. A closure never runs inline: it runs
// in a later pass of the loop, in the order of posting, and is destroyed right after it ran.
// Once the queue is closed (the loop is ending), queued and later closures are destroyed
// without running, which is what releases anyone waiting for them.
class MainQueue {
 public:
  // The default main context when none is given.
  explicit MainQueue(GMainContext* context = nullptr);
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void post(std::function<void()> closure);
  // Drops what waits and refuses what comes. Call it on the thread that runs the context.
  void close();
  [[nodiscard]] bool closed() const;

 private:
  static gboolean on_wakeup(gpointer self);
  // Runs the closures queued when the pass began; true when more are waiting.
  bool run_queued();
  void detach_wakeup();

  GMainContext* context_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queued_;
  GSource* wakeup_ = nullptr;  // attached while closures wait
  bool closed_ = false;
};

}  // namespace brisel::shell::gtk
