#pragma once

#include <expected>
#include <functional>
#include <string>

#include "backend/dictation.hpp"
#include "backend/session_types.hpp"
#include "runtime/asio.hpp"
#include "soniox/speech_session.hpp"
#include "state/settings.hpp"

namespace brisel::soniox {

// What a dictation's speech stream reaches beyond its audio: the service's grant and usage
// report, the speech stream itself, the settings and the pages. A live dictation and a retry of
// a stored recording use the same.
struct StreamSessionDeps {
  std::function<runtime::Task<std::expected<backend::GrantedSession, backend::SessionError>>()>
      request_grant;
  std::function<runtime::Task<StreamOutcome>(StreamConfig, AudioReceiver, TranscriptPublisher)>
      run_stream;
  // Reports the streamed seconds of a granted dictation; not awaited.
  std::function<void(backend::AiSession, double)> report_usage;
  std::function<state::Settings()> read_settings;
  // Sends "brisel://transcript" with this payload to the pages.
  std::function<void(std::string)> emit_transcript;
};

}  // namespace brisel::soniox
