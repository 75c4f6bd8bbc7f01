/*
 * Runs delayed closures as one-shot GLib timeout sources. Posting hands a heap-allocated Timer to
 * its source, which frees it through on_destroy. The waiting set holds a second reference to each
 * source, given up either by the timeout that claims it or by stop().
 */
#include "shell/gtk/main_loop_scheduler.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "support/log.hpp"

namespace brisel::shell::gtk {

MainLoopScheduler::MainLoopScheduler(GMainContext* context) : context_(context) {}

MainLoopScheduler::~MainLoopScheduler() { stop(); }

void MainLoopScheduler::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  // Declared before the lock, so when stopped the work is destroyed after the mutex is released.
  auto timer = std::make_unique<Timer>(Timer{this, std::move(work)});
  const std::lock_guard lock(mutex_);
  if (stopped_) {
    return;
  }
  // A negative delay such as -5 becomes 0 instead of wrapping to a huge unsigned interval.
  GSource* source =
      g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(0, delay.count())));
  timer->source = source;
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &MainLoopScheduler::on_timeout, timer.release(),
                        &MainLoopScheduler::on_destroy);
  // The lock spans insertion and attachment: a timer firing at once blocks in claim() until it is
  // registered.
  waiting_.insert(source);
  g_source_attach(source, context_);
}

void MainLoopScheduler::stop() {
  std::set<GSource*> dropped;
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(waiting_);
  }
  // Destroying a source can destroy its work, whose destructor may post again, so the mutex must
  // be free here.
  for (GSource* source : dropped) {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

bool MainLoopScheduler::claim(GSource* source) {
  const std::lock_guard lock(mutex_);
  return waiting_.erase(source) == 1;
}

gboolean MainLoopScheduler::on_timeout(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  if (!timer->owner->claim(timer->source)) {
    return G_SOURCE_REMOVE;
  }
  g_source_unref(timer->source);  // the context keeps it alive until this dispatch ends
  // An exception must not unwind through GLib's C frames: it is logged and the loop goes on.
  try {
    timer->work();
  } catch (const std::exception& error) {
    support::log_line(std::string("timer failed: ") + error.what());
  } catch (...) {
    support::log_line("timer failed");
  }
  return G_SOURCE_REMOVE;
}

void MainLoopScheduler::on_destroy(gpointer data) {
  const std::unique_ptr<Timer> timer(static_cast<Timer*>(data));
}

}  // namespace brisel::shell::gtk
