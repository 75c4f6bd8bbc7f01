/*
 * Turns the client library's asynchronous sink requests into calls that wait for their answer.
 * Each request gives a callback a pointer to a query object, where it records the outcome before
 * signalling the connection; the caller waits for the operation and then converts the query into a
 * result. For sink lookups and changes, a timeout is kept apart from an answered failure, which is
 * sorted by the server's error code. The query for the default sink reduces every failure to no
 * value.
 */
#include "audio_host/pulse/sinks.hpp"

namespace brisel::audio_host::pulse {
namespace {

// What an answered request's error says about the device.
OutputError answered_error(int code, OutputError otherwise) {
  // A missing entity means the sink is gone, whatever was asked. Other codes take the meaning the
  // caller chose: PA_ERR_ACCESS becomes no_answer for a lookup but refused for a change.
  return code == PA_ERR_NOENTITY ? OutputError::no_device : otherwise;
}

struct SinkQuery {
  Connection* connection = nullptr;
  std::optional<SinkFacts> found;
  int error = PA_OK;  // the server's answer when it had no sink to give
};

// The library calls this with the sink and then once more with a positive eol, or with a negative
// eol when the request failed. The closing call therefore matches neither branch and only signals.
void on_sink(pa_context* context, const pa_sink_info* info, int eol, void* userdata) {
  auto* query = static_cast<SinkQuery*>(userdata);
  if (eol == 0 && info != nullptr && !query->found) {
    // info is valid only during the callback, so the name is copied into a string of its own.
    query->found = SinkFacts{info->index, info->name != nullptr ? info->name : "", info->mute != 0,
                             info->volume};
  } else if (eol < 0) {
    // The code is taken here, before a later request on the same context can replace it.
    query->error = pa_context_errno(context);
  }
  query->connection->signal();
}

struct ServerQuery {
  Connection* connection = nullptr;
  std::optional<std::string> default_sink;
};

void on_server_info(pa_context* /*context*/, const pa_server_info* info, void* userdata) {
  auto* query = static_cast<ServerQuery*>(userdata);
  // An empty name counts as having no default, so default_sink stays unset.
  if (info != nullptr && info->default_sink_name != nullptr && info->default_sink_name[0] != '\0') {
    query->default_sink = info->default_sink_name;
  }
  query->connection->signal();
}

struct SuccessQuery {
  Connection* connection = nullptr;
  // Starts as false, so a change counts as done only once the callback has said so.
  bool succeeded = false;
  int error = PA_OK;
};

void on_success(pa_context* context, int success, void* userdata) {
  auto* query = static_cast<SuccessQuery*>(userdata);
  query->succeeded = success != 0;
  if (!query->succeeded) {
    query->error = pa_context_errno(context);
  }
  query->connection->signal();
}

OutputResult<SinkFacts> finish_sink_query(Connection& connection, const Connection::Lock& lock,
                                          SinkQuery& query, pa_operation* operation) {
  // The callback fills in query during this wait, so its found and error fields mean something
  // only after finish() has succeeded.
  if (!connection.finish(lock, operation, Clock::now() + kRequestTimeout)) {
    return std::unexpected(OutputError::no_answer);
  }
  if (!query.found) {
    // Any other failure of an answered query (a connection that broke meanwhile, say) tells
    // nothing about the sink.
    return std::unexpected(answered_error(query.error, OutputError::no_answer));
  }
  return *query.found;
}

OutputResult<void> finish_success_query(Connection& connection, const Connection::Lock& lock,
                                        SuccessQuery& query, pa_operation* operation) {
  if (!connection.finish(lock, operation, Clock::now() + kRequestTimeout)) {
    return std::unexpected(OutputError::no_answer);
  }
  if (!query.succeeded) {
    return std::unexpected(answered_error(query.error, OutputError::refused));
  }
  return {};
}

}  // namespace

std::optional<std::string> default_sink_name(Connection& connection, const Connection::Lock& lock) {
  // The callback writes to this local variable through a pointer, so the operation must not
  // outlive the call. The same holds for the queries in the functions below.
  ServerQuery query{&connection, std::nullopt};
  pa_operation* operation =
      pa_context_get_server_info(connection.context(), &on_server_info, &query);
  if (!connection.finish(lock, operation, Clock::now() + kRequestTimeout)) {
    return std::nullopt;
  }
  return query.default_sink;
}

OutputResult<SinkFacts> sink_by_name(Connection& connection, const Connection::Lock& lock,
                                     const std::string& name) {
  SinkQuery query{.connection = &connection, .found = std::nullopt, .error = PA_OK};
  return finish_sink_query(
      connection, lock, query,
      pa_context_get_sink_info_by_name(connection.context(), name.c_str(), &on_sink, &query));
}

OutputResult<SinkFacts> sink_by_index(Connection& connection, const Connection::Lock& lock,
                                      std::uint32_t index) {
  SinkQuery query{.connection = &connection, .found = std::nullopt, .error = PA_OK};
  return finish_sink_query(
      connection, lock, query,
      pa_context_get_sink_info_by_index(connection.context(), index, &on_sink, &query));
}

OutputResult<void> set_sink_mute(Connection& connection, const Connection::Lock& lock,
                                 std::uint32_t index, bool muted) {
  SuccessQuery query{.connection = &connection, .succeeded = false, .error = PA_OK};
  return finish_success_query(connection, lock, query,
                              pa_context_set_sink_mute_by_index(
                                  connection.context(), index, muted ? 1 : 0, &on_success, &query));
}

OutputResult<void> set_sink_volume(Connection& connection, const Connection::Lock& lock,
                                   std::uint32_t index, const pa_cvolume& volume) {
  SuccessQuery query{.connection = &connection, .succeeded = false, .error = PA_OK};
  return finish_success_query(connection, lock, query,
                              pa_context_set_sink_volume_by_index(connection.context(), index,
                                                                  &volume, &on_success, &query));
}

}  // namespace brisel::audio_host::pulse
