#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "audio/output_mute_record.hpp"
#include "audio_host/output_mixer.hpp"

namespace brisel::audio {

// What a mute changed on an output device, so that a restore undoes exactly that.
struct NothingSaved {
  bool operator==(const NothingSaved&) const = default;
};
struct SavedMute {
  audio_host::OutputDeviceId device = 0;
  bool operator==(const SavedMute&) const = default;
};
struct SavedVolumes {
  audio_host::OutputDeviceId device = 0;
  std::vector<std::pair<std::uint32_t, float>> volumes;  // (element, previous volume)
  bool operator==(const SavedVolumes&) const = default;
};
using SavedOutput = std::variant<NothingSaved, SavedMute, SavedVolumes>;

// Silences the default output while the microphone is open and puts it back afterwards. The
// generation, raised by every request and every restore, lets a late mute see that it has been
// overtaken. Every read and write of the device happens under one lock, so a mute and a restore
// never interleave. One instance lives for the whole program; its owner restores at exit.
//
// With a record file, what a mute is about to change is written there before the change and
// removed after the restore, so that the next run can undo a mute that a crash left behind
// (`restore_left_over`). While a mute switch is on, its device is watched: once anyone turns it
// off, the user has taken the output back, and neither the restore nor a later run touches it.
class OutputMute {
 public:
  static constexpr std::chrono::milliseconds kMuteDelay{260};
  // How often a change that could not be put back yet is tried again while the program runs.
  static constexpr std::chrono::milliseconds kLeftOverRetry{500};
  // How many looks in a row find the changed device missing before it counts as gone: a sound
  // server that has just started (restarted, or at login) answers before it has made all its
  // devices again, and one that comes muted from the server's store must still be put back.
  // Half a minute at kLeftOverRetry; no other mute is made meanwhile.
  static constexpr int kLooksForAMissingDevice = 60;

  // `retry` is how often a left-over is tried again (shorter in tests).
  explicit OutputMute(std::shared_ptr<audio_host::OutputMixer> mixer,
                      std::chrono::milliseconds delay = kMuteDelay,
                      std::optional<std::filesystem::path> record_path = std::nullopt,
                      std::chrono::milliseconds retry = kLeftOverRetry);
  ~OutputMute();
  OutputMute(const OutputMute&) = delete;
  OutputMute& operator=(const OutputMute&) = delete;

  // Raises the generation; the result is the token to hand to `mute_output`.
  std::uint64_t request_mute();

  // Blocking: waits the delay, then mutes the default output unless a restore or a newer
  // request came in between, or something is already saved. Run it on the blocking pool.
  void mute_output(std::uint64_t token);

  // Blocking and quick: undoes the saved change where the user has not changed it since. A
  // recorded change whose device id no longer has the device's name (the sound server
  // restarted and numbered its devices anew) is put back by name; while the sound server does
  // not answer (away, or stalled) it is kept as a left-over, with its record, and tried again
  // in the background until the server answers.
  void restore_output_audio();

  // Blocking; once at start, before any mute: undoes what the record file says a previous run
  // changed, where it is still as that run left it. A record that cannot be read is ignored
  // and removed. While the sound server does not answer, or has not made the device yet, the
  // record is kept and tried again in the background; until then nothing is muted.
  void restore_left_over();

  [[nodiscard]] SavedOutput saved() const;
  [[nodiscard]] std::uint64_t generation() const;

 private:
  SavedOutput mute_device(audio_host::OutputDeviceId device);
  SavedOutput lower_volumes(audio_host::OutputDeviceId device);
  bool keep_record(audio_host::OutputDeviceId device,
                   const std::vector<std::pair<std::uint32_t, float>>& volumes);
  void forget_record();
  void watch_for_the_user(audio_host::OutputDeviceId device);
  // How a restore went: put back, left as it is (the user changed it since, or the server says
  // the device is gone), or not known because the server did not answer.
  enum class Restore : std::uint8_t { put_back, left_alone, no_answer };
  Restore restore(const SavedOutput& saved);
  bool settle_left_over();
  // `why` says in the log why it waits, when the retries begin.
  void keep_trying_left_over(const std::string& why);

  std::shared_ptr<audio_host::OutputMixer> mixer_;
  std::chrono::milliseconds delay_;
  std::chrono::milliseconds retry_interval_;
  std::optional<OutputRecordFile> record_;
  // The saved change by its device's name, as the record file (where there is one) holds it.
  std::optional<RecordedOutput> recorded_;
  mutable std::mutex mutex_;
  SavedOutput saved_;
  std::uint64_t generation_ = 0;
  // Set by the watch when the user turns the mute switch off; shared with the watch's callback.
  std::shared_ptr<std::atomic<bool>> unmuted_by_user_;
  std::unique_ptr<audio_host::OutputWatch> watch_;
  // A recorded change that could not be put back yet because the sound server was away or did
  // not have the device: an earlier run's, or one of this run cut off by the server going away.
  std::optional<RecordedOutput> left_over_;
  // How many looks in a row found the left-over's device missing.
  int missing_looks_ = 0;
  // Tries the left-over again while it waits; guarded by the lock.
  bool retrying_ = false;
  std::condition_variable_any retry_wait_;
  std::jthread retry_;
};

}  // namespace brisel::audio
