/*
 * Asks the sound server about its sources and its default source, and turns the answers into plain
 * values. A lookup starts an asynchronous PulseAudio operation whose callback fills a query object
 * on the requester's stack and signals the connection. The requester passes the operation, its
 * lock and a deadline to `finish`, and reads the query only after that returns. The lookups by
 * index and by name share one ending that sorts failures into `Gone` and `Failed`.
 */
#include "audio_host/pulse/sources.hpp"

namespace brisel::audio_host::pulse {
namespace {

// Copies the strings, because PulseAudio keeps `info` valid only during the callback. A null
// string becomes an empty one.
SourceFacts facts_of(const pa_source_info& info) {
  SourceFacts facts;
  facts.index = info.index;
  facts.name = info.name != nullptr ? info.name : "";
  facts.description = info.description != nullptr ? info.description : "";
  facts.spec = info.sample_spec;
  facts.map = info.channel_map;
  facts.is_monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  return facts;
}

// The callback holds a bare pointer to this, so it must not run once the function that made the
// query has returned.
struct SourceQuery {
  Connection* connection = nullptr;
  std::vector<SourceFacts> found;
  bool failed = false;
};

// Runs once per source with `eol` 0, then once more with a positive `eol`, or with a negative one
// on an error. Each call signals, so three sources give four signals and a wake-up alone does not
// mean the list is complete.
void on_source(pa_context* /*context*/, const pa_source_info* info, int eol, void* userdata) {
  auto* query = static_cast<SourceQuery*>(userdata);
  if (eol < 0) {
    query->failed = true;
  } else if (eol == 0 && info != nullptr) {
    query->found.push_back(facts_of(*info));
  }
  query->connection->signal();
}

std::expected<SourceFacts, LookupFailure> single_source(Connection& connection,
                                                        const Connection::Lock& lock,
                                                        SourceQuery& query,
                                                        pa_operation* operation) {
  const bool done = connection.finish(lock, operation, Clock::now() + kRequestTimeout);
  if (done && !query.found.empty()) {
    return query.found.front();
  }
  // The error code is consulted only when the callback reported an error. After a timeout it could
  // stem from an earlier request, so that case ends as `Failed`.
  if (query.failed && connection.last_error_code() == PA_ERR_NOENTITY) {
    return std::unexpected(LookupFailure::Gone);
  }
  return std::unexpected(LookupFailure::Failed);
}

struct ServerQuery {
  Connection* connection = nullptr;
  std::optional<std::string> default_source;
};

void on_server_info(pa_context* /*context*/, const pa_server_info* info, void* userdata) {
  auto* query = static_cast<ServerQuery*>(userdata);
  // A null or empty name leaves the result unset, so callers never get an empty string as a source
  // name.
  if (info != nullptr && info->default_source_name != nullptr &&
      info->default_source_name[0] != '\0') {
    query->default_source = info->default_source_name;
  }
  query->connection->signal();
}

}  // namespace

std::expected<std::vector<SourceFacts>, std::string> list_sources(Connection& connection,
                                                                  const Connection::Lock& lock) {
  SourceQuery query{&connection, {}, false};
  pa_operation* operation =
      pa_context_get_source_info_list(connection.context(), &on_source, &query);
  // Sources gathered before an error are dropped; an empty list without an error is a success.
  if (!connection.finish(lock, operation, Clock::now() + kRequestTimeout) || query.failed) {
    return std::unexpected(connection.last_error());
  }
  // `found` is a member, so without the move the return would copy the vector.
  return std::move(query.found);
}

std::expected<SourceFacts, LookupFailure> source_by_index(Connection& connection,
                                                          const Connection::Lock& lock,
                                                          std::uint32_t index) {
  SourceQuery query{&connection, {}, false};
  pa_operation* operation =
      pa_context_get_source_info_by_index(connection.context(), index, &on_source, &query);
  return single_source(connection, lock, query, operation);
}

std::expected<SourceFacts, LookupFailure> source_by_name(Connection& connection,
                                                         const Connection::Lock& lock,
                                                         const std::string& name) {
  SourceQuery query{&connection, {}, false};
  pa_operation* operation =
      pa_context_get_source_info_by_name(connection.context(), name.c_str(), &on_source, &query);
  return single_source(connection, lock, query, operation);
}

std::optional<std::string> default_source_name(Connection& connection,
                                               const Connection::Lock& lock) {
  ServerQuery query{&connection, std::nullopt};
  pa_operation* operation =
      pa_context_get_server_info(connection.context(), &on_server_info, &query);
  if (!connection.finish(lock, operation, Clock::now() + kRequestTimeout)) {
    return std::nullopt;
  }
  return query.default_source;
}

// Byte order is not kept in the result: S16LE and S16BE both give I16.
std::optional<SampleFormat> delivered_format(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return SampleFormat::I16;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
    case PA_SAMPLE_U8:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return SampleFormat::F32;
    default:
      return std::nullopt;
  }
}

// Integer division rounds down: 44100 gives 441 and 11025 gives 110. Rates below 100, zero
// included, give 1, so the size is never zero.
std::uint32_t buffer_frames(std::uint32_t rate) { return rate / 100 > 0 ? rate / 100 : 1; }

}  // namespace brisel::audio_host::pulse
