/*
 * Lists the usable input devices, and runs a short throwaway capture that makes the system ask for
 * microphone access.
 */
#include "audio/input_devices.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "audio/capture.hpp"

namespace brisel::audio {

std::vector<std::string> list_input_devices(audio_host::AudioHost& host) {
  auto ids = host.audio_device_ids();
  if (!ids) {
    return {};
  }
  std::vector<std::string> names;
  for (const auto id : *ids) {
    if (host.supported_input_configs(id).empty()) {
      continue;
    }
    if (auto name = host.input_device_name(id)) {
      names.push_back(std::move(*name));
    }
  }
  return names;
}

void request_microphone_access(std::shared_ptr<audio_host::AudioHost> host) {
  try {
    // The detached thread holds its own share of the host, which therefore outlives the caller's.
    std::thread([host = std::move(host)] { microphone_prompt_thread(host); }).detach();
  } catch (const std::system_error&) {
    // Without a thread there is no prompt; the next dictation opens the device anyway.
  }
}

void microphone_prompt_thread(const std::shared_ptr<audio_host::AudioHost>& host) {
  // `receiver` is never read, but it stays in scope until the capture has stopped, which keeps the
  // channel open meanwhile.
  auto [sender, receiver] = runtime::make_channel<AudioChunk>();
  auto capture = start_capture(host, std::nullopt, std::move(sender));
  if (capture) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    capture->stop();
  }
}

}  // namespace brisel::audio
