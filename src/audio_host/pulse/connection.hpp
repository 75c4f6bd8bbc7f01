#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace brisel::audio_host::pulse {

using Clock = std::chrono::steady_clock;

// How long one request to the sound server may take before it counts as failed. The server is
// local, so this only matters when it hangs.
inline constexpr std::chrono::milliseconds kRequestTimeout{2000};

// One connection to the sound server: a threaded main loop with a context on it. Every libpulse
// call on the connection is made with the main loop's lock held (`Lock`); callbacks run on the
// main loop's thread with that lock held and must never take it again.
class Connection {
 public:
  static std::expected<std::shared_ptr<Connection>, std::string> open(
      const std::string& client_name, std::chrono::milliseconds timeout);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  class Lock {
   public:
    explicit Lock(const Connection& connection) : loop_(connection.loop_) {
      pa_threaded_mainloop_lock(loop_);
    }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  [[nodiscard]] pa_context* context() const { return context_; }

  // True while the context is connected (takes the lock).
  [[nodiscard]] bool ready() const;

  // With the lock held: waits until `done` holds, the deadline passes or the context fails.
  // Returns whether `done` holds.
  bool wait_until(const Lock& lock, const std::function<bool()>& done, Clock::time_point deadline);

  // With the lock held: waits for an operation to complete, cancelling it on timeout, and
  // releases it. A null operation (the request could not be sent) counts as failed.
  bool finish(const Lock& lock, pa_operation* operation, Clock::time_point deadline);

  // Wakes the waiters; called from callbacks on the main loop's thread.
  void signal() const { pa_threaded_mainloop_signal(loop_, 0); }

  // The description of the context's last error (lock held).
  [[nodiscard]] std::string last_error() const;
  [[nodiscard]] int last_error_code() const { return pa_context_errno(context_); }

 private:
  Connection() = default;
  static void on_context_state(pa_context* context, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool loop_running_ = false;
};

// Keeps one connection for a component and opens a new one when the old one has failed (the
// server restarted, or was not running before). Objects made on a connection keep it alive.
// After a failed attempt the next one waits a while, longer after each further failure (up to
// `kLongestRetryWait`), and calls meanwhile fail at once with the last error: a server that
// hangs costs one connection timeout, not one per call. A success starts over.
class Client {
 public:
  using Opener = std::function<std::expected<std::shared_ptr<Connection>, std::string>(
      const std::string& client_name)>;
  static constexpr std::chrono::milliseconds kFirstRetryWait{250};
  static constexpr std::chrono::milliseconds kLongestRetryWait{2000};

  explicit Client(std::string name);
  // For tests: how connections are opened, and the clock the waits are measured on.
  Client(std::string name, Opener opener, std::function<Clock::time_point()> now);

  std::expected<std::shared_ptr<Connection>, std::string> connection();

 private:
  std::mutex mutex_;
  std::string name_;
  Opener opener_;
  std::function<Clock::time_point()> now_;
  std::shared_ptr<Connection> connection_;
  int failures_ = 0;
  Clock::time_point next_attempt_{};
  std::string last_error_;
};

}  // namespace brisel::audio_host::pulse
