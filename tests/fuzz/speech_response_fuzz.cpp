// Fuzz target of the speech service's response reader: any text folds into a transcript or
// fails with an error, never crashes, and a failed message leaves the transcript unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "soniox/transcript.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisel::soniox;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TranscriptSnapshot snapshot;
  snapshot.final_text = "kept";
  snapshot.language_chars["en"] = 4;
  const TranscriptSnapshot before = snapshot;
  const auto result = apply_speech_response(text, snapshot);
  if (!result && snapshot != before) {
    std::abort();
  }
  if (result && !snapshot.final_text.starts_with(before.final_text)) {
    std::abort();  // confirmed text only ever grows
  }
  return 0;
}
