/*
 * Serialises a snapshot for the pages. The per-language counts are not part of the payload, and a
 * page has to treat a missing source key as empty text.
 */
#include "soniox/transcript_payload.hpp"

#include "support/json.hpp"

namespace brisel::soniox {

std::string transcript_payload_json(const TranscriptSnapshot& snapshot) {
  support::Json payload = support::Json::object();
  payload["finalText"] = snapshot.final_text;
  payload["partialText"] = snapshot.partial_text;
  if (!snapshot.source_final.empty()) {
    payload["sourceFinal"] = snapshot.source_final;
  }
  if (!snapshot.source_partial.empty()) {
    payload["sourcePartial"] = snapshot.source_partial;
  }
  return support::write_json_compact(payload);
}

}  // namespace brisel::soniox
