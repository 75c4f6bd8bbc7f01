/*
 * Follows the mute switch of one sink through the server's change events. The watch subscribes on
 * a connection of its own; a matching event makes on_event request the sink's details, and on_sink
 * passes the mute state from the answer to the callback. Requests under way are kept in a list,
 * because each refers to the watch and must be cancelled before it goes.
 */
#include "audio_host/pulse/mute_watch.hpp"

#include <algorithm>

namespace brisel::audio_host::pulse {
namespace {

struct Subscription {
  Connection* connection = nullptr;
  bool accepted = false;
};

// Without an answer callback nothing would wake the waiter before its deadline.
void on_subscribed(pa_context* /*context*/, int success, void* userdata) {
  auto* subscription = static_cast<Subscription*>(userdata);
  subscription->accepted = success != 0;
  subscription->connection->signal();
}

}  // namespace

PulseMuteWatch::PulseMuteWatch(std::shared_ptr<Connection> connection, std::uint32_t sink,
                               std::function<void(bool)> on_change)
    : connection_(std::move(connection)), sink_(sink), on_change_(std::move(on_change)) {}

std::unique_ptr<PulseMuteWatch> PulseMuteWatch::start(std::uint32_t sink,
                                                      std::function<void(bool muted)> on_change) {
  // A context has a single subscribe callback; with its own connection the watch can set and clear
  // it without disturbing other users. Opening and subscribing have separate time limits, so a
  // start can block for about twice kRequestTimeout.
  auto connection = Connection::open("Parlwise Brisel", kRequestTimeout);
  if (!connection) {
    return nullptr;
  }
  std::unique_ptr<PulseMuteWatch> watch(
      new PulseMuteWatch(*connection, sink, std::move(on_change)));
  const Connection::Lock lock(**connection);
  pa_context* context = (*connection)->context();
  pa_context_set_subscribe_callback(context, &PulseMuteWatch::on_event, watch.get());
  Subscription subscription{connection->get(), false};
  pa_operation* subscribe =
      pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, &on_subscribed, &subscription);
  // Both checks are needed: an operation also completes when the server answers with a refusal.
  if (!(*connection)->finish(lock, subscribe, Clock::now() + kRequestTimeout) ||
      !subscription.accepted) {
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    return nullptr;
  }
  return watch;
}

// Once this returns, no callback can reach the freed watch: the lock keeps the loop thread out
// while the subscription and the pending reads are withdrawn. It must not be called from
// on_change, which runs on that thread.
PulseMuteWatch::~PulseMuteWatch() {
  const Connection::Lock lock(*connection_);
  pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
  for (pa_operation* read : reads_) {
    pa_operation_cancel(read);
    pa_operation_unref(read);
  }
  reads_.clear();
}

void PulseMuteWatch::on_event(pa_context* context, pa_subscription_event_type_t type,
                              std::uint32_t index, void* self_pointer) {
  auto* self = static_cast<PulseMuteWatch*>(self_pointer);
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility != PA_SUBSCRIPTION_EVENT_SINK || kind != PA_SUBSCRIPTION_EVENT_CHANGE ||
      index != self->sink_) {
    return;
  }
  // Reads that have answered are released here, on the loop's thread, like their callbacks.
  std::erase_if(self->reads_, [](pa_operation* read) {
    if (pa_operation_get_state(read) == PA_OPERATION_RUNNING) {
      return false;
    }
    pa_operation_unref(read);
    return true;
  });
  // The event does not say what changed (volume, state, ports ...): the switch is read anew.
  if (pa_operation* read =
          pa_context_get_sink_info_by_index(context, index, &PulseMuteWatch::on_sink, self)) {
    // The list owns this reference until a later event finds the read finished or the watch is
    // destroyed.
    self->reads_.push_back(read);
  }
}

void PulseMuteWatch::on_sink(pa_context* /*context*/, const pa_sink_info* info, int eol,
                             void* self_pointer) {
  // The server's answer is one call with the details and a closing one with eol set; a failed
  // read, such as for a sink that has gone, also arrives with eol nonzero.
  if (eol != 0 || info == nullptr) {
    return;
  }
  // Not compared with the previous state: a volume change alone reports the same mute value again.
  static_cast<PulseMuteWatch*>(self_pointer)->on_change_(info->mute != 0);
}

}  // namespace brisel::audio_host::pulse
