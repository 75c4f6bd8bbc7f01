/*
 * Turns the user's settings, a stream grant and the receiving application into a StreamConfig, and
 * that into the JSON configuration message. build_stream_config fills the struct with the help of
 * context_pairs_for, language_hints_for and terms_for; stream_config_json then works from the
 * struct alone and never sees the settings. Whatever is optional stays empty in the struct and is
 * left out of the message. The URL and the key stop at the struct.
 */
#include "soniox/stream_config.hpp"

#include <algorithm>

#include "support/unicode_text.hpp"

namespace brisel::soniox {
namespace {

// Needs both the setting and a known application; otherwise the empty list makes context_json
// leave out "general".
std::vector<std::pair<std::string, std::string>> context_pairs_for(
    const state::Settings& settings, const std::optional<StreamAppContext>& app_context) {
  if (!settings.appContext || !app_context) {
    return {};
  }
  return {{"application", app_context->name},
          {"text_type", std::string(text_type_of_category(app_context->category))}};
}

// An active language replaces the hints instead of joining them: active "de" with hints "en" and
// "fr" gives just "de".
std::vector<std::string> language_hints_for(const state::Settings& settings) {
  if (settings.activeLanguage) {
    return {*settings.activeLanguage};
  }
  return settings.languageHints;
}

std::vector<std::string> terms_for(const state::Settings& settings) {
  std::vector<std::string> terms = settings.dictionary;
  // The limit counts snippets looked at, not terms added: of 60 snippets the last 10 are not read,
  // even if some of the first 50 were duplicates.
  const std::size_t visited = std::min(settings.snippets.size(), max_snippet_terms);
  for (std::size_t i = 0; i < visited; ++i) {
    const std::string& trigger = settings.snippets[i].trigger;
    // Searches the growing list, so a trigger is dropped when it repeats a dictionary term or an
    // earlier trigger, as "BRB" after "brb". Dictionary entries are not compared with each other.
    const bool known = std::ranges::any_of(terms, [&](const std::string& term) {
      return support::equals_ignoring_ascii_case(term, trigger);
    });
    if (!known) {
      terms.push_back(trigger);
    }
  }
  return terms;
}

support::Json context_json(const StreamConfig& config) {
  support::Json context = support::Json::object();
  if (!config.context_pairs.empty()) {
    support::Json general = support::Json::array();
    for (const auto& [key, value] : config.context_pairs) {
      support::Json pair = support::Json::object();
      pair["key"] = key;
      pair["value"] = value;
      general.push_back(std::move(pair));
    }
    context["general"] = std::move(general);
  }
  if (!config.terms.empty()) {
    context["terms"] = config.terms;
  }
  return context;
}

}  // namespace

std::string_view text_type_of_category(std::string_view category) {
  if (category == "chat") return "chat message";
  if (category == "email") return "email";
  if (category == "document") return "document or notes";
  if (category == "code") return "code, terminal commands or a prompt for a coding assistant";
  return "text";
}

StreamConfig build_stream_config(const state::Settings& settings, const StreamGrant& grant,
                                 std::uint32_t sample_rate,
                                 const std::optional<StreamAppContext>& app_context,
                                 bool translate) {
  StreamConfig config;
  config.context_pairs = context_pairs_for(settings, app_context);
  config.websocket_url = grant.websocket_url;
  config.api_key = grant.api_key;
  config.model = grant.model;
  config.language_hints = language_hints_for(settings);
  config.terms = terms_for(settings);
  // Without translation the target stays unset, whatever the settings name, and the message
  // carries no "translation" member.
  if (translate) {
    config.translation_target = settings.translateTo;
  }
  config.sample_rate = sample_rate;
  return config;
}

support::Json stream_config_json(const StreamConfig& config) {
  // Members are inserted in ascending byte order of their names, which is the order the
  // message is written in.
  support::Json message = support::Json::object();
  message["audio_format"] = "pcm_s16le";
  if (support::Json context = context_json(config); !context.empty()) {
    message["context"] = std::move(context);
  }
  message["enable_endpoint_detection"] = true;
  message["enable_language_identification"] = true;
  if (!config.language_hints.empty()) {
    message["language_hints"] = config.language_hints;
  }
  message["max_endpoint_delay_ms"] = 500;
  message["model"] = config.model;
  message["num_channels"] = 1;
  message["sample_rate"] = config.sample_rate;
  if (config.translation_target) {
    support::Json translation = support::Json::object();
    translation["target_language"] = *config.translation_target;
    translation["type"] = "one_way";
    message["translation"] = std::move(translation);
  }
  return message;
}

}  // namespace brisel::soniox
