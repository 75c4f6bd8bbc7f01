#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio_host/audio_host.hpp"

namespace brisel::audio {

// The names of the input devices the user can choose as inputDevice: every listed device that
// offers input and whose name can be read, in list order, duplicates kept. Empty when the
// device list cannot be read.
std::vector<std::string> list_input_devices(audio_host::AudioHost& host);

// Opens the default input device for a moment on a thread of its own, so that a system that
// asks the user for microphone access asks now. Returns at once; failures are silent.
void request_microphone_access(std::shared_ptr<audio_host::AudioHost> host);

// The body of that thread.
void microphone_prompt_thread(const std::shared_ptr<audio_host::AudioHost>& host);

}  // namespace brisel::audio
