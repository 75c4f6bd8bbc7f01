/*
 * Turns the text of the update feed into the one entry this platform needs. Members are checked in
 * turn, and the first missing or wrongly typed one ends the reading with an error, so a returned
 * entry is complete apart from its optional notes. The address is only copied here and the
 * signature only unwrapped; whether they are acceptable is decided by other code of the updater.
 */
#include "update/feed.hpp"

#include "support/base64.hpp"
#include "support/json.hpp"
#include "update/version.hpp"

namespace brisel::update {
namespace {

std::unexpected<std::string> malformed(std::string_view why) {
  return std::unexpected("the update feed is malformed: " + std::string(why));
}

// Gives null both for a missing member and for one of another type. The pointer leads into
// `object`, so it is valid only while the document lives.
const support::Json* string_member(const support::Json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? &*found : nullptr;
}

}  // namespace

std::expected<FeedEntry, std::string> read_update_feed(std::string_view text) {
  const auto document = support::parse_json(text);
  if (!document) return malformed(document.error().message);
  if (!document->is_object()) return malformed("not a JSON object");
  const auto* version = string_member(*document, "version");
  if (version == nullptr) return malformed("no \"version\" string");
  if (!is_semantic_version(version->get<std::string>())) {
    return malformed("\"version\" is not a semantic version");
  }
  FeedEntry entry;
  entry.version = version->get<std::string>();
  // Missing and null notes both leave the field empty; another type is an error.
  if (const auto notes = document->find("notes"); notes != document->end() && !notes->is_null()) {
    if (!notes->is_string()) return malformed("\"notes\" is not a string");
    entry.notes = notes->get<std::string>();
  }
  const auto platforms = document->find("platforms");
  if (platforms == document->end() || !platforms->is_object()) {
    return malformed("no \"platforms\" object");
  }
  const auto platform = platforms->find(std::string(kPlatformKey));
  if (platform == platforms->end()) {
    // Worded apart from the malformed cases, since a feed without this platform can be well
    // formed.
    return std::unexpected("the update feed has no entry for " + std::string(kPlatformKey));
  }
  if (!platform->is_object()) return malformed("the platform entry is not an object");
  const auto* url = string_member(*platform, "url");
  const auto* signature = string_member(*platform, "signature");
  if (url == nullptr) return malformed("the platform entry has no \"url\" string");
  if (signature == nullptr) return malformed("the platform entry has no \"signature\" string");
  // This removes only the outer base64. The result is the signature file's text, whose second and
  // fourth lines are base64 again, the form read_signature takes.
  const auto signature_file =
      support::base64_decode(signature->get<std::string>(), support::Base64Alphabet::standard);
  if (!signature_file) return malformed("the signature is not base64");
  entry.url = url->get<std::string>();
  entry.signature = *signature_file;
  return entry;
}

}  // namespace brisel::update
