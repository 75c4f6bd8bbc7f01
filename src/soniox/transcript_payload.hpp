#pragma once

#include <functional>
#include <string>

#include "soniox/transcript.hpp"

namespace brisel::soniox {

// Receives every change of the live transcript; an empty function publishes nothing. The
// live dictation passes one that emits "brisel://transcript" to the pages.
using TranscriptPublisher = std::function<void(const TranscriptSnapshot&)>;

// The "brisel://transcript" payload of a snapshot as compact JSON: "finalText" and
// "partialText" always, "sourceFinal" and "sourcePartial" only when not empty.
std::string transcript_payload_json(const TranscriptSnapshot& snapshot);

}  // namespace brisel::soniox
