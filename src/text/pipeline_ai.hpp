#pragma once

#include "backend/ai_service.hpp"

namespace brisel::text {

// The service calls the text pipeline makes (backend::AiService); tests use a fake.

using backend::AiRequest;
using backend::AiResult;
using backend::AiService;
using backend::AiSession;
using backend::BackendError;

}  // namespace brisel::text
