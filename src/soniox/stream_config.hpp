#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/settings.hpp"
#include "support/json.hpp"

namespace brisel::soniox {

// What the speech stream needs of the dictation grant: where to connect, the speech key and
// the model. The caller fills it from the grant answer of the service API.
struct StreamGrant {
  std::string websocket_url;
  std::string api_key;
  std::string model;
};

// The receiving application as the stream describes it: its name and the serialised name of
// its category ("chat", "email", "document", "code", "other").
struct StreamAppContext {
  std::string name;
  std::string category;
};

// The settings of one speech stream, built per dictation.
struct StreamConfig {
  std::string websocket_url;
  std::string api_key;  // bearer credential of the socket request; never in the message
  std::string model;
  std::vector<std::string> language_hints;
  std::vector<std::string> terms;
  std::vector<std::pair<std::string, std::string>> context_pairs;
  std::optional<std::string> translation_target;
  std::uint32_t sample_rate = 0;
};

// Snippet triggers beyond this many snippets are not offered to the speech service.
inline constexpr std::size_t max_snippet_terms = 50;

StreamConfig build_stream_config(const state::Settings& settings, const StreamGrant& grant,
                                 std::uint32_t sample_rate,
                                 const std::optional<StreamAppContext>& app_context,
                                 bool translate);

// The configuration message: the first frame of the stream, with its members in ascending
// byte order of their names at every level.
support::Json stream_config_json(const StreamConfig& config);

// The text type the service is told for an application category; "text" for any other name.
std::string_view text_type_of_category(std::string_view category);

}  // namespace brisel::soniox
