#pragma once

#include "backend/answers.hpp"
#include "soniox/stream_config.hpp"

namespace brisel::soniox {

// What the speech stream takes of a dictation grant: its WebSocket URL, speech key and model.
StreamGrant stream_grant_from(const backend::DictationGrant& grant);

}  // namespace brisel::soniox
