#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/asio.hpp"

namespace brisel::runtime {

// An unbounded multi-producer, single-consumer channel. Sending never blocks and never drops;
// it fails only when the receiving end is gone. The receiver learns that the channel is closed
// when every sender is gone and the queue is empty.
template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

// A channel as its receive's executor's context sees it at its end.
class WaitingEnd {
 public:
  WaitingEnd(const WaitingEnd&) = delete;
  WaitingEnd& operator=(const WaitingEnd&) = delete;
  // Destroys the waiting receive, if any, whose executor belongs to `context`.
  virtual void drop_waiter_on(const asio::execution_context& context) = 0;

 protected:
  WaitingEnd() = default;
  ~WaitingEnd() = default;
};

// The channels whose receives have waited on one context. A waiting receive's handler is kept
// by its channel, where the context does not see it: a context that ends would leave it there,
// holding its task and an executor that is gone, for a later send or the last sender's drop to
// post to. The context's shutdown, which runs as it is destroyed, destroys those handlers
// instead, and with them their tasks, as it destroys its own pending work.
class WaitingReceives final : public asio::execution_context::service {
 public:
  // Asio finds the service by this type.
  using key_type = WaitingReceives;

  explicit WaitingReceives(asio::execution_context& context) : service(context) {}

  void add(std::weak_ptr<WaitingEnd> end) {
    const std::lock_guard lock(mutex_);
    // The channels that are gone are forgotten before the list would grow.
    if (ends_.size() == ends_.capacity()) {
      std::erase_if(ends_, [](const std::weak_ptr<WaitingEnd>& known) { return known.expired(); });
    }
    ends_.push_back(std::move(end));
  }

  // How many channels this context would be told of at its end, those gone included.
  [[nodiscard]] std::size_t watched() {
    const std::lock_guard lock(mutex_);
    return ends_.size();
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<WaitingEnd>> ends;
    {
      const std::lock_guard lock(mutex_);
      ends.swap(ends_);
    }
    for (const auto& known : ends) {
      if (const auto end = known.lock()) end->drop_waiter_on(context());
    }
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<WaitingEnd>> ends_;
};

template <class T>
struct ChannelState final : WaitingEnd {
  using Waiter = asio::any_completion_handler<void(std::optional<T>)>;

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  std::optional<Waiter> waiter;
  std::optional<asio::any_io_executor> waiter_executor;
  // Tells a stale cancellation apart from one meant for the receive waiting now.
  std::uint64_t waiter_id = 0;
  // The contexts that are told of this channel at their end: every one its receives have
  // waited on, until it ends. A receive that goes back to a context it waited on before is not
  // told of again, or each return would lengthen that context's list for as long as it lives.
  std::vector<const asio::execution_context*> watched_by;
  // The contexts of the wake-ups taken out under the lock and not yet handed to their executor:
  // a context that ends meanwhile waits for its own, or a send on another thread would hand its
  // wake-up to a context that is gone. It waits for no other's: a wake-up handed to another
  // context may be what destroys this one, on the same thread.
  std::vector<const asio::execution_context*> wakes_in_flight;
  std::condition_variable wakes_handed;

  // Keeps the receive that waits now, and has its executor's context told of it once.
  void wait_locked(const std::shared_ptr<ChannelState>& self, Waiter handler,
                   asio::any_io_executor executor) {
    auto& context = asio::query(executor, asio::execution::context);
    if (std::ranges::find(watched_by, &context) == watched_by.end()) {
      asio::use_service<WaitingReceives>(context).add(self);
      watched_by.push_back(&context);
    }
    waiter_executor.emplace(std::move(executor));
    waiter.emplace(std::move(handler));
  }

  void drop_waiter_on(const asio::execution_context& context) override {
    std::optional<Waiter> dropped;
    {
      std::unique_lock lock(mutex);
      // Another context may be made where this one was: it has not been told yet.
      std::erase(watched_by, &context);
      wakes_handed.wait(lock, [&] {
        return std::ranges::find(wakes_in_flight, &context) == wakes_in_flight.end();
      });
      if (!waiter || &asio::query(*waiter_executor, asio::execution::context) != &context) {
        return;
      }
      dropped.emplace(std::move(*waiter));
      waiter.reset();
      waiter_executor.reset();
    }
    // Destroying it destroys its task, whose end of the channel takes the lock.
    dropped.reset();
  }

  bool closed_locked() const { return senders == 0 && queue.empty(); }

  // A waiting receive's wake-up: taken out under the lock, handed to the receiver's executor
  // after it. An executor that has ended (a strand as the runtime goes) destroys what it is
  // handed there and then, and with it the receiving task and its end of the channel, which
  // takes the lock.
  class Wake {
   public:
    Wake() = default;
    // Counted in flight by `channel` (whose lock is held) until it is handed over or dropped.
    Wake(std::shared_ptr<ChannelState> channel, Waiter handler, asio::any_io_executor executor,
         std::optional<T> value)
        : channel_(std::move(channel)),
          handler_(std::move(handler)),
          executor_(std::move(executor)),
          value_(std::move(value)),
          context_(&asio::query(*executor_, asio::execution::context)) {
      channel_->wakes_in_flight.push_back(context_);
    }
    // Moved by construction only: the handler's move assignment recurses in Boost 1.81.
    Wake(Wake&& other) noexcept
        : channel_(std::move(other.channel_)),
          handler_(std::move(other.handler_)),
          executor_(std::move(other.executor_)),
          value_(std::move(other.value_)),
          context_(other.context_) {}
    Wake& operator=(Wake&&) = delete;
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;
    // Dropping the handler may destroy every other owner of the channel (the receiving task
    // that owns the sender handing it over): the wake-up holds the channel until it is
    // uncounted, and lets it go only after the lock.
    ~Wake() {
      handler_.reset();
      executor_.reset();
      if (channel_ != nullptr) {
        const std::lock_guard lock(channel_->mutex);
        auto& in_flight = channel_->wakes_in_flight;
        in_flight.erase(std::ranges::find(in_flight, context_));
        channel_->wakes_handed.notify_all();
      }
    }

    // The handler runs later on the receiver's executor, never inside this call.
    void post() && {
      if (!handler_) return;
      asio::post(*executor_, [handler = std::move(*handler_), value = std::move(value_)]() mutable {
        std::move(handler)(std::move(value));
      });
      handler_.reset();
    }

   private:
    // Declared first, so that it goes last.
    std::shared_ptr<ChannelState> channel_;
    std::optional<Waiter> handler_;
    std::optional<asio::any_io_executor> executor_;
    std::optional<T> value_;
    const asio::execution_context* context_ = nullptr;
  };

  // Takes the waiting receive, if any, to be handed a value (or the end of the channel) once the
  // lock is released.
  [[nodiscard]] Wake take_waiter_locked(const std::shared_ptr<ChannelState>& self,
                                        std::optional<T> value) {
    if (!waiter) {
      return {};
    }
    Wake wake(self, std::move(*waiter), std::move(*waiter_executor), std::move(value));
    waiter.reset();
    waiter_executor.reset();
    return wake;
  }
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { add_sender(); }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      std::swap(state_, copy.state_);
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    Sender taken(std::move(other));
    std::swap(state_, taken.state_);
    return *this;
  }
  // Only a failed allocation of the wake-up handed to a waiting receive throws here: ending the
  // program then beats leaving that receive waiting for good.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  ~Sender() { drop(); }

  // Queues a value; false when the receiving end is gone (the value is dropped then).
  bool send(T value) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) {
      return false;
    }
    state_->ready.notify_one();
    // Nobody waits, the common case: the value is queued and no wake-up is built, not even an
    // empty one (that cost a send a quarter of its time).
    if (!state_->waiter) {
      state_->queue.push_back(std::move(value));
      return true;
    }
    auto wake = state_->take_waiter_locked(state_, std::move(value));
    lock.unlock();
    std::move(wake).post();
    return true;
  }

  [[nodiscard]] bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void add_sender() {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }

  void drop() {
    if (!state_) {
      return;
    }
    // The reference is taken out first and released last, after the lock and the wake-up: when
    // it is the last one, the state and its mutex go with it.
    const auto state = std::move(state_);
    std::optional<typename detail::ChannelState<T>::Wake> wake;
    {
      std::lock_guard lock(state->mutex);
      if (--state->senders == 0) {
        if (state->queue.empty()) {
          wake.emplace(state->take_waiter_locked(state, std::nullopt));
        }
        state->ready.notify_all();
      }
    }
    if (wake) std::move(*wake).post();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  // The channel received from until now loses its receiving end, as on destruction.
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // The next value without waiting; none when the queue is empty (open or closed).
  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    return pop_locked();
  }

  [[nodiscard]] bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed_locked();
  }

  // Waits for the next value; none once the channel is closed and drained. A receive cancelled
  // while it waits (the losing branch of an `||`) completes with none and takes no value. One
  // that a value reaches as the other branch of an `||` ends has taken it, and the `||` drops it
  // with that branch's result: race a receive only where such a value is not needed.
  Task<std::optional<T>> receive() {
    // Deliberately not a coroutine itself (see Task): the initiation is a plain object handed
    // to Asio.
    return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<T>)>(
        ReceiveInitiation{state_}, asio::use_awaitable);
  }

  // Blocking receive for plain threads; none on timeout or when closed and drained.
  std::optional<T> receive_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, timeout,
                           [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // Sends fail from now on, and what they queued is dropped.
  void release() {
    if (!state_) {
      return;
    }
    const auto state = std::move(state_);
    const std::lock_guard lock(state->mutex);
    state->receiver_alive = false;
    state->queue.clear();
  }

  struct ReceiveInitiation {
    std::shared_ptr<detail::ChannelState<T>> state;

    template <class Handler>
    void operator()(Handler handler) const {
      std::unique_lock lock(state->mutex);
      if (!state->queue.empty() || state->closed_locked()) {
        auto value = pop_from(*state);
        lock.unlock();
        auto executor = asio::get_associated_executor(handler);
        asio::post(executor, [handler = std::move(handler), value = std::move(value)]() mutable {
          std::move(handler)(std::move(value));
        });
        return;
      }
      auto slot = asio::get_associated_cancellation_slot(handler);
      auto executor = asio::get_associated_executor(handler);
      state->wait_locked(state, std::move(handler), std::move(executor));
      const std::uint64_t id = ++state->waiter_id;
      if (slot.is_connected()) {
        slot.assign([weak = std::weak_ptr(state), id](asio::cancellation_type) {
          if (auto s = weak.lock()) {
            std::optional<typename detail::ChannelState<T>::Wake> wake;
            {
              std::lock_guard inner(s->mutex);
              if (s->waiter_id == id) {
                wake.emplace(s->take_waiter_locked(s, std::nullopt));
              }
            }
            if (wake) std::move(*wake).post();
          }
        });
      }
    }
  };

  static std::optional<T> pop_from(detail::ChannelState<T>& state) {
    if (state.queue.empty()) {
      return std::nullopt;
    }
    T value = std::move(state.queue.front());
    state.queue.pop_front();
    return value;
  }
  std::optional<T> pop_locked() { return pop_from(*state_); }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace brisel::runtime
