/*
 * Runs a libpulse context on its own loop thread and turns its asynchronous answers into blocking
 * calls with deadlines. A caller takes the lock, starts a request and sleeps in wait_until;
 * callbacks on the loop thread record their result and signal, and the caller wakes to test its
 * condition again. Client sits on top: it hands out one shared connection, replaces it once it is
 * no longer ready, and spaces out attempts after failures.
 */
#include "audio_host/pulse/connection.hpp"

#include <algorithm>

namespace brisel::audio_host::pulse {
namespace {

struct TimerState {
  const Connection* connection = nullptr;
  bool fired = false;
};

void on_timer(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const timeval* /*tv*/,
              void* userdata) {
  auto* timer = static_cast<TimerState*>(userdata);
  timer->fired = true;
  timer->connection->signal();
}

}  // namespace

// On an error return the local pointer destroys the half-built object, so the destructor has to
// cope with null members and with a loop that never started.
std::expected<std::shared_ptr<Connection>, std::string> Connection::open(
    const std::string& client_name, std::chrono::milliseconds timeout) {
  std::shared_ptr<Connection> connection(new Connection());
  connection->loop_ = pa_threaded_mainloop_new();
  if (connection->loop_ == nullptr) {
    return std::unexpected("cannot create the sound server main loop");
  }
  connection->context_ =
      pa_context_new(pa_threaded_mainloop_get_api(connection->loop_), client_name.c_str());
  if (connection->context_ == nullptr) {
    return std::unexpected("cannot create the sound server context");
  }
  pa_context_set_state_callback(connection->context_, &Connection::on_context_state,
                                connection.get());
  if (pa_threaded_mainloop_start(connection->loop_) < 0) {
    return std::unexpected("cannot start the sound server main loop");
  }
  connection->loop_running_ = true;

  // Declared after the connection, so an error return releases the lock before the destructor
  // takes it and stops the loop.
  const Lock lock(*connection);
  // Never start a server of our own: the desktop's server is the one to use.
  if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(connection->last_error());
  }
  pa_context* context = connection->context_;
  const bool connected = connection->wait_until(
      lock, [context] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
      Clock::now() + timeout);
  if (!connected) {
    const auto state = pa_context_get_state(context);
    // A context still in a good state means that the deadline passed; otherwise it failed and has
    // an error of its own to report.
    if (PA_CONTEXT_IS_GOOD(state)) {
      return std::unexpected("timeout connecting to the sound server");
    }
    return std::unexpected(connection->last_error());
  }
  return connection;
}

Connection::~Connection() {
  if (context_ != nullptr) {
    if (loop_running_) {
      pa_threaded_mainloop_lock(loop_);
    }
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    if (loop_running_) {
      pa_threaded_mainloop_unlock(loop_);
    }
  }
  if (loop_ != nullptr) {
    if (loop_running_) {
      // Called without the lock: stopping waits for the loop thread to end, and that thread may
      // need the lock to get there.
      pa_threaded_mainloop_stop(loop_);
    }
    pa_threaded_mainloop_free(loop_);
  }
}

void Connection::on_context_state(pa_context* /*context*/, void* self) {
  static_cast<Connection*>(self)->signal();
}

bool Connection::ready() const {
  const Lock lock(*this);
  return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool Connection::wait_until(const Lock& /*lock*/, const std::function<bool()>& done,
                            Clock::time_point deadline) {
  if (done()) {
    return true;
  }
  const auto remaining =
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  // With a deadline already past, the timer counts as fired from the start: the loop below tests
  // once more and leaves without sleeping.
  TimerState timer{this, remaining.count() <= 0};
  pa_time_event* event = nullptr;
  if (!timer.fired) {
    event =
        pa_context_rttime_new(context_, pa_rtclock_now() + remaining.count(), &on_timer, &timer);
    if (event == nullptr) {
      return false;
    }
  }
  bool result = false;
  for (;;) {
    if (done()) {
      result = true;
      break;
    }
    if (timer.fired || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
      break;
    }
    // Gives up the lock while asleep and holds it again on return. A signal wakes the waiters
    // whatever its cause, hence the loop around it.
    pa_threaded_mainloop_wait(loop_);
  }
  // The event points at the timer on this stack frame, so it must be freed, still under the lock,
  // before returning.
  if (event != nullptr) {
    pa_threaded_mainloop_get_api(loop_)->time_free(event);
  }
  return result;
}

bool Connection::finish(const Lock& lock, pa_operation* operation, Clock::time_point deadline) {
  if (operation == nullptr) {
    return false;
  }
  const bool done = wait_until(
      lock, [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
      deadline);
  if (!done) {
    // A cancelled operation no longer runs its callback, so the caller's userdata may live on its
    // stack.
    pa_operation_cancel(operation);
  }
  // An operation also stops running when it is cancelled, for instance by a lost connection, so
  // the end of the wait alone does not prove success.
  const bool completed = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done && completed;
}

std::string Connection::last_error() const {
  const char* text = pa_strerror(pa_context_errno(context_));
  return text != nullptr ? text : "unknown sound server error";
}

Client::Client(std::string name)
    : Client(
          std::move(name),
          [](const std::string& client_name) {
            return Connection::open(client_name, kRequestTimeout);
          },
          [] { return Clock::now(); }) {}

Client::Client(std::string name, Opener opener, std::function<Clock::time_point()> now)
    : name_(std::move(name)), opener_(std::move(opener)), now_(std::move(now)) {}

std::expected<std::shared_ptr<Connection>, std::string> Client::connection() {
  // Held during the attempt too: other callers wait for its outcome instead of opening connections
  // of their own.
  const std::lock_guard guard(mutex_);
  if (connection_ && connection_->ready()) {
    return connection_;
  }
  connection_.reset();
  if (failures_ > 0 && now_() < next_attempt_) {
    return std::unexpected(last_error_);
  }
  auto opened = opener_(name_);
  if (!opened) {
    // Successive failures wait 250, 500, 1000 and 2000 ms; the fifth would give 4000 and is cut to
    // 2000. The inner limit of 8 keeps the shift in range however long the failures go on.
    const auto wait = std::min<std::chrono::milliseconds>(
        kFirstRetryWait * (1 << std::min(failures_, 8)), kLongestRetryWait);
    ++failures_;
    // The clock is read after the attempt, so the time spent in it does not use up the wait.
    next_attempt_ = now_() + wait;
    last_error_ = opened.error();
    return std::unexpected(opened.error());
  }
  failures_ = 0;
  connection_ = *opened;
  return connection_;
}

}  // namespace brisel::audio_host::pulse
