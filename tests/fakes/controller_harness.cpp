/*
 * Turns the controller's current state into values a test can compare, and builds finished stream
 * and pipeline results for a test to feed in.
 */
#include "fakes/controller_harness.hpp"

namespace brisel::test {

std::string ControllerHarness::state_name() const {
  const auto& state = controller.state();
  if (std::holds_alternative<controller::Idle>(state)) return "Idle";
  if (std::holds_alternative<controller::Pressed>(state)) return "Pressed";
  if (std::holds_alternative<controller::StartFailed>(state)) return "StartFailed";
  if (const auto* streaming = std::get_if<controller::Streaming>(&state)) {
    // A mode other than hold reads as handsFree.
    return streaming->mode == state::TriggerMode::hold ? "Streaming hold" : "Streaming handsFree";
  }
  if (std::holds_alternative<controller::Transcribing>(state)) return "Transcribing";
  // What no branch above matched ends here, so a state added to the variant reads as Processing
  // until it gets its own branch.
  return "Processing";
}

const controller::DictationSession* ControllerHarness::session() const {
  const auto& state = controller.state();
  if (auto* pressed = std::get_if<controller::Pressed>(&state)) return &pressed->session;
  if (auto* streaming = std::get_if<controller::Streaming>(&state)) return &streaming->session;
  if (auto* transcribing = std::get_if<controller::Transcribing>(&state)) {
    return &transcribing->session;
  }
  // Idle, StartFailed and Processing give null. Otherwise the pointer leads into the controller's
  // state, so fetch it again after each handled message.
  return nullptr;
}

controller::StreamOutcomeValue transcript_outcome(std::string final_text,
                                                  soniox::LanguageCounts counts) {
  controller::StreamResult result;
  result.transcript.final_text = std::move(final_text);
  result.transcript.language_chars = std::move(counts);
  result.end_confirmed = true;
  return result;
}

controller::PipelineResultValue pipeline_text(std::string text) {
  text::PipelineOutput output;
  output.text = std::move(text);
  return output;
}

}  // namespace brisel::test
