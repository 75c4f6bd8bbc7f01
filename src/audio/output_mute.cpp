#include "audio/output_mute.hpp"

#include <thread>

namespace brisel::audio {
namespace {

// A volume at or below this still counts as the silence this program set.
constexpr float kSilentVolume = 0.001F;

}  // namespace

OutputMute::OutputMute(std::shared_ptr<audio_host::OutputMixer> mixer,
                       std::chrono::milliseconds delay)
    : mixer_(std::move(mixer)), delay_(delay) {}

std::uint64_t OutputMute::request_mute() {
  const std::lock_guard guard(mutex_);
  return ++generation_;
}

void OutputMute::mute_output(std::uint64_t token) {
  std::this_thread::sleep_for(delay_);
  const std::lock_guard guard(mutex_);
  if (generation_ != token || !std::holds_alternative<NothingSaved>(saved_)) {
    return;
  }
  // The mixer reports an unknown device as none (an id of 0 is a real device on some systems).
  const auto device = mixer_->default_output_device();
  if (!device) {
    return;
  }
  saved_ = mixer_->mute_settable(*device) ? mute_device(*device) : lower_volumes(*device);
}

SavedOutput OutputMute::mute_device(audio_host::OutputDeviceId device) {
  const auto muted = mixer_->read_mute(device);
  if (!muted || *muted) {
    return NothingSaved{};  // unreadable, or the user muted it already
  }
  if (!mixer_->write_mute(device, true)) {
    return NothingSaved{};
  }
  return SavedMute{device};
}

SavedOutput OutputMute::lower_volumes(audio_host::OutputDeviceId device) {
  SavedVolumes saved{device, {}};
  for (std::uint32_t element = 0; element <= 2; ++element) {
    if (mixer_->volume_settable(device, element)) {
      const auto volume = mixer_->read_volume(device, element);
      if (volume && *volume > 0.0F && mixer_->write_volume(device, element, 0.0F)) {
        saved.volumes.emplace_back(element, *volume);
      }
    }
    // The main volume silences every channel; only without it are the channels tried.
    if (element == 0 && !saved.volumes.empty()) {
      break;
    }
  }
  if (saved.volumes.empty()) {
    return NothingSaved{};
  }
  return saved;
}

void OutputMute::restore_output_audio() {
  const std::lock_guard guard(mutex_);
  ++generation_;
  const SavedOutput saved = std::exchange(saved_, NothingSaved{});
  restore(saved);
}

void OutputMute::restore(const SavedOutput& saved) {
  if (const auto* mute = std::get_if<SavedMute>(&saved)) {
    // A device that is gone, or that the user unmuted meanwhile, is left alone.
    if (mixer_->read_mute(mute->device) == std::optional<bool>(true)) {
      static_cast<void>(mixer_->write_mute(mute->device, false));
    }
  } else if (const auto* volumes = std::get_if<SavedVolumes>(&saved)) {
    for (const auto& [element, previous] : volumes->volumes) {
      // A volume the user has raised meanwhile is left alone.
      const auto current = mixer_->read_volume(volumes->device, element);
      if (current && *current <= kSilentVolume) {
        static_cast<void>(mixer_->write_volume(volumes->device, element, previous));
      }
    }
  }
}

SavedOutput OutputMute::saved() const {
  const std::lock_guard guard(mutex_);
  return saved_;
}

std::uint64_t OutputMute::generation() const {
  const std::lock_guard guard(mutex_);
  return generation_;
}

}  // namespace brisel::audio
