#pragma once

#include <expected>
#include <functional>
#include <string>

#include "backend/dictation.hpp"
#include "controller/messaging.hpp"
#include "controller/services.hpp"
#include "runtime/asio.hpp"
#include "soniox/speech_session.hpp"
#include "soniox/stream_session_deps.hpp"
#include "state/settings.hpp"
#include "text/pipeline.hpp"

namespace brisel::controller {

using soniox::StreamSessionDeps;

// Obtains the grant, runs the speech stream on the recording's audio until the capture stops
// or the dictation is discarded, reports the usage of every granted stream, and sends exactly
// one StreamOutcome.
runtime::Task<void> stream_session_task(StreamSessionDeps deps, StreamSessionInputs inputs);

// Runs the text pipeline on the job and sends exactly one PipelineOutcome. A failure of
// Command Mode arrives as its message.
runtime::Task<void> pipeline_job_task(
    std::function<runtime::Task<text::PipelineResult>(text::PipelineJob)> run_pipeline,
    text::PipelineJob job, ControllerSender sender, std::uint64_t generation);

// Streamed seconds: samples over the rate (0 counts as 1).
double streamed_seconds(std::uint64_t samples, std::uint32_t sample_rate);

}  // namespace brisel::controller
