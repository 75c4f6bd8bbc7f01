#include "audio_host/pulse/sinks.hpp"

namespace brisel::audio_host::pulse {
namespace {

struct SinkQuery {
  Connection* connection = nullptr;
  std::optional<SinkFacts> found;
};

void on_sink(pa_context* /*context*/, const pa_sink_info* info, int eol, void* userdata) {
  auto* query = static_cast<SinkQuery*>(userdata);
  if (eol == 0 && info != nullptr && !query->found) {
    query->found = SinkFacts{info->index, info->name != nullptr ? info->name : "", info->mute != 0,
                             info->volume};
  }
  query->connection->signal();
}

struct ServerQuery {
  Connection* connection = nullptr;
  std::optional<std::string> default_sink;
};

void on_server_info(pa_context* /*context*/, const pa_server_info* info, void* userdata) {
  auto* query = static_cast<ServerQuery*>(userdata);
  if (info != nullptr && info->default_sink_name != nullptr && info->default_sink_name[0] != '\0') {
    query->default_sink = info->default_sink_name;
  }
  query->connection->signal();
}

struct SuccessQuery {
  Connection* connection = nullptr;
  bool succeeded = false;
};

void on_success(pa_context* /*context*/, int success, void* userdata) {
  auto* query = static_cast<SuccessQuery*>(userdata);
  query->succeeded = success != 0;
  query->connection->signal();
}

std::optional<SinkFacts> finish_sink_query(Connection& connection, const Connection::Lock& lock,
                                           SinkQuery& query, pa_operation* operation) {
  if (!connection.finish(lock, operation, Clock::now() + kRequestTimeout)) {
    return std::nullopt;
  }
  return query.found;
}

bool finish_success_query(Connection& connection, const Connection::Lock& lock, SuccessQuery& query,
                          pa_operation* operation) {
  return connection.finish(lock, operation, Clock::now() + kRequestTimeout) && query.succeeded;
}

}  // namespace

std::optional<std::string> default_sink_name(Connection& connection, const Connection::Lock& lock) {
  ServerQuery query{&connection, std::nullopt};
  pa_operation* operation =
      pa_context_get_server_info(connection.context(), &on_server_info, &query);
  if (!connection.finish(lock, operation, Clock::now() + kRequestTimeout)) {
    return std::nullopt;
  }
  return query.default_sink;
}

std::optional<SinkFacts> sink_by_name(Connection& connection, const Connection::Lock& lock,
                                      const std::string& name) {
  SinkQuery query{&connection, std::nullopt};
  return finish_sink_query(
      connection, lock, query,
      pa_context_get_sink_info_by_name(connection.context(), name.c_str(), &on_sink, &query));
}

std::optional<SinkFacts> sink_by_index(Connection& connection, const Connection::Lock& lock,
                                       std::uint32_t index) {
  SinkQuery query{&connection, std::nullopt};
  return finish_sink_query(
      connection, lock, query,
      pa_context_get_sink_info_by_index(connection.context(), index, &on_sink, &query));
}

bool set_sink_mute(Connection& connection, const Connection::Lock& lock, std::uint32_t index,
                   bool muted) {
  SuccessQuery query{&connection, false};
  return finish_success_query(connection, lock, query,
                              pa_context_set_sink_mute_by_index(
                                  connection.context(), index, muted ? 1 : 0, &on_success, &query));
}

bool set_sink_volume(Connection& connection, const Connection::Lock& lock, std::uint32_t index,
                     const pa_cvolume& volume) {
  SuccessQuery query{&connection, false};
  return finish_success_query(connection, lock, query,
                              pa_context_set_sink_volume_by_index(connection.context(), index,
                                                                  &volume, &on_success, &query));
}

}  // namespace brisel::audio_host::pulse
