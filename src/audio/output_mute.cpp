#include "audio/output_mute.hpp"

#include <thread>

#include "support/log.hpp"

namespace brisel::audio {
namespace {

// A volume at or below this still counts as the silence this program set.
constexpr float kSilentVolume = 0.001F;

SavedOutput saved_from(const RecordedOutput& record, audio_host::OutputDeviceId device) {
  if (record.volumes.empty()) {
    return SavedMute{device};
  }
  return SavedVolumes{device, record.volumes};
}

// Whether a request failed for want of an answer, which says nothing about the device.
template <class T>
bool unanswered(const audio_host::OutputResult<T>& result) {
  return !result && result.error() == audio_host::OutputError::no_answer;
}

std::optional<audio_host::OutputDeviceId> device_of(const SavedOutput& saved) {
  if (const auto* mute = std::get_if<SavedMute>(&saved)) {
    return mute->device;
  }
  if (const auto* volumes = std::get_if<SavedVolumes>(&saved)) {
    return volumes->device;
  }
  return std::nullopt;
}

}  // namespace

OutputMute::OutputMute(std::shared_ptr<audio_host::OutputMixer> mixer,
                       std::chrono::milliseconds delay,
                       std::optional<std::filesystem::path> record_path,
                       std::chrono::milliseconds retry)
    : mixer_(std::move(mixer)), delay_(delay), retry_interval_(retry) {
  if (record_path) {
    record_.emplace(std::move(*record_path));
  }
}

// The retries and the watch go first: they share state with this object.
OutputMute::~OutputMute() {
  if (retry_.joinable()) {
    retry_.request_stop();
    retry_.join();
  }
  watch_.reset();
}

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
  // What a previous run left muted is put back first; while that cannot be done, the record
  // on disk is the previous run's and must not be replaced.
  if (!settle_left_over()) {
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
  // A mute that a crash could leave behind with nothing to undo it is not made at all.
  if (!keep_record(device, {})) {
    return NothingSaved{};
  }
  if (const auto written = mixer_->write_mute(device, true); !written && !unanswered(written)) {
    forget_record();
    return NothingSaved{};
  }
  // A write the server did not answer may still be carried out once it does: it counts as made,
  // and the restore finds out whether it was.
  watch_for_the_user(device);
  return SavedMute{device};
}

SavedOutput OutputMute::lower_volumes(audio_host::OutputDeviceId device) {
  SavedVolumes saved{device, {}};
  bool recorded_more = false;  // the record lists a volume whose write failed
  for (std::uint32_t element = 0; element <= 2; ++element) {
    if (mixer_->volume_settable(device, element)) {
      const auto volume = mixer_->read_volume(device, element);
      if (volume && *volume > 0.0F) {
        auto planned = saved.volumes;
        planned.emplace_back(element, *volume);
        if (!keep_record(device, planned)) {
          break;
        }
        if (const auto written = mixer_->write_volume(device, element, 0.0F);
            written || unanswered(written)) {
          saved.volumes = std::move(planned);
          recorded_more = false;
        } else {
          recorded_more = true;
        }
      }
    }
    // The main volume silences every channel; only without it are the channels tried.
    if (element == 0 && !saved.volumes.empty()) {
      break;
    }
  }
  if (saved.volumes.empty()) {
    forget_record();
    return NothingSaved{};
  }
  if (recorded_more) {
    (void)keep_record(device, saved.volumes);
  }
  return saved;
}

// The change is noted by the device's name also without a record file: a restore that the
// sound server leaves unanswered is tried again by it.
bool OutputMute::keep_record(audio_host::OutputDeviceId device,
                             const std::vector<std::pair<std::uint32_t, float>>& volumes) {
  const auto name = mixer_->device_name(device);
  if (!name) {
    support::log_line("output audio: the output device's name cannot be read; not muted");
    return false;
  }
  RecordedOutput record{*name, volumes};
  if (record_ && !record_->save(record)) {
    return false;
  }
  recorded_ = std::move(record);
  return true;
}

void OutputMute::forget_record() {
  if (record_) {
    record_->remove();
  }
  recorded_.reset();
}

void OutputMute::watch_for_the_user(audio_host::OutputDeviceId device) {
  unmuted_by_user_ = std::make_shared<std::atomic<bool>>(false);
  // Runs on the mixer's thread: it takes no lock of ours, only the flag and the file.
  watch_ = mixer_->watch_mute(device, [unmuted = unmuted_by_user_, record = record_](bool muted) {
    if (!muted && !unmuted->exchange(true) && record) {
      record->remove();
    }
  });
}

void OutputMute::restore_output_audio() {
  const std::lock_guard guard(mutex_);
  ++generation_;
  const SavedOutput saved = std::exchange(saved_, NothingSaved{});
  const auto recorded = std::exchange(recorded_, std::nullopt);
  // Ended before the restore, which would otherwise see its own unmute as the user's.
  watch_.reset();
  const bool unmuted_by_user = unmuted_by_user_ && unmuted_by_user_->load();
  unmuted_by_user_.reset();
  const auto device = device_of(saved);
  if (!device || unmuted_by_user) {
    if (record_ && device) {
      record_->remove();
    }
    return;
  }
  if (!recorded) {
    (void)restore(saved);  // nothing to try again with
    return;
  }
  const auto name = mixer_->device_name(*device);
  bool answered = !unanswered(name);
  if (name && *name == recorded->device) {
    if (restore(saved) != Restore::no_answer) {
      forget_record();
      return;
    }
    answered = false;
  }
  // Not put back yet. The server did not answer (a stall of seconds is ordinary), or the id no
  // longer names the device that was changed: the server restarted and numbered its devices
  // anew (the new one may bring the mute back from its own store), or the device is gone. It is
  // put back by name, now if the server answers, else in the background; the record stays until
  // a server has answered.
  left_over_ = recorded;
  missing_looks_ = 0;
  if (answered) {
    (void)settle_left_over();
  } else {
    keep_trying_left_over("the sound server does not answer");
  }
}

OutputMute::Restore OutputMute::restore(const SavedOutput& saved) {
  if (const auto* mute = std::get_if<SavedMute>(&saved)) {
    // A device that is gone, or that the user unmuted meanwhile, is left alone.
    const auto muted = mixer_->read_mute(mute->device);
    if (unanswered(muted)) {
      return Restore::no_answer;
    }
    if (!muted || !*muted) {
      return Restore::left_alone;
    }
    const auto written = mixer_->write_mute(mute->device, false);
    if (unanswered(written)) {
      return Restore::no_answer;
    }
    return written ? Restore::put_back : Restore::left_alone;
  }
  const auto* volumes = std::get_if<SavedVolumes>(&saved);
  if (volumes == nullptr) {
    return Restore::left_alone;
  }
  bool wrote = false;
  for (const auto& [element, previous] : volumes->volumes) {
    // A volume the user has raised meanwhile is left alone. One put back before the server
    // stopped answering reads as raised when this is tried again, and is left so.
    const auto current = mixer_->read_volume(volumes->device, element);
    if (unanswered(current)) {
      return Restore::no_answer;
    }
    if (current && *current <= kSilentVolume) {
      const auto written = mixer_->write_volume(volumes->device, element, previous);
      if (unanswered(written)) {
        return Restore::no_answer;
      }
      wrote = written.has_value() || wrote;
    }
  }
  return wrote ? Restore::put_back : Restore::left_alone;
}

void OutputMute::restore_left_over() {
  if (!record_) {
    return;
  }
  auto loaded = record_->load();
  if (!loaded) {
    support::log_line("output audio: ignored the record at " + record_->path().string() + ": " +
                      loaded.error());
    record_->remove();
    return;
  }
  if (!*loaded) {
    return;
  }
  const std::lock_guard guard(mutex_);
  left_over_ = std::move(**loaded);
  missing_looks_ = 0;
  (void)settle_left_over();
}

// With the lock held. True once no change of an unfinished dictation (of an earlier run, or cut
// off by the sound server going away) is waiting. The record goes only on the strength of
// answers from the server: the device put back, found changed by someone else, or missing at
// every look of kLooksForAMissingDevice.
bool OutputMute::settle_left_over() {
  if (!left_over_) {
    return true;
  }
  const std::string& name = left_over_->device;
  const auto device = mixer_->device_named(name);
  if (unanswered(device)) {
    // A server that comes back may make its devices anew: they are looked for afresh then.
    missing_looks_ = 0;
    keep_trying_left_over("the sound server does not answer");
    return false;
  }
  if (!device && ++missing_looks_ < kLooksForAMissingDevice) {
    keep_trying_left_over("the sound server has no device " + name + " yet");
    return false;
  }
  if (!device) {
    support::log_line("output audio: " + name + ", muted by an unfinished dictation, is gone");
  } else {
    switch (restore(saved_from(*left_over_, *device))) {
      case Restore::put_back:
        support::log_line("output audio: put back " + name +
                          ", left muted by an unfinished dictation");
        break;
      case Restore::left_alone:
        support::log_line("output audio: " + name +
                          " was changed since an unfinished dictation muted it; left as it is");
        break;
      case Restore::no_answer:
        keep_trying_left_over("the sound server does not answer");
        return false;
    }
  }
  left_over_.reset();
  missing_looks_ = 0;
  if (record_) {
    record_->remove();
  }
  return true;
}

// With the lock held. A server that comes back may bring the change back from its own store,
// long after the dictation ended: the change is put back as soon as a server answers, not only
// at the next dictation. The mixer paces its own attempts to reach the server.
void OutputMute::keep_trying_left_over(const std::string& why) {
  if (retrying_) {
    return;
  }
  retrying_ = true;
  support::log_line("output audio: " + why + "; " + left_over_->device +
                    " is put back once it can be");
  // The previous thread, if any, has finished its loop: joining it (in the assignment) is quick.
  retry_ = std::jthread([this](const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (left_over_) {
      // Wakes early only to stop.
      (void)retry_wait_.wait_for(lock, stop, retry_interval_, [] { return false; });
      if (stop.stop_requested()) {
        break;
      }
      (void)settle_left_over();
    }
    retrying_ = false;
  });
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
