#include "audio/sounds.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <vector>

namespace brisel::audio {
namespace {

class RecordingPlayer final : public audio_host::SoundPlayer {
 public:
  void play_file(const std::filesystem::path& path, float volume) override {
    const std::lock_guard guard(mutex_);
    played_.emplace_back(path, volume);
    changed_.notify_all();
  }
  // Returns a copy of the plays even when the five seconds run out, so a missing play fails the
  // size check instead of hanging.
  std::vector<std::pair<std::filesystem::path, float>> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return played_.size() >= count; });
    return played_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::filesystem::path, float>> played_;
};

TEST(Sounds, PlaysEachSoundAtThirtyPercentOnlyWhenTheSettingIsOn) {
  auto player = std::make_shared<RecordingPlayer>();
  play_sound(player, false, Sound::RecordingStarted);
  play_sound(player, true, Sound::RecordingStarted);
  play_sound(player, true, Sound::RecordingStopped);
  play_sound(player, true, Sound::DictationFailed);
  auto played = player->wait_for(3);
  ASSERT_EQ(played.size(), 3U);
  // Plays may arrive in another order than the calls, so they are compared in path order.
  std::sort(played.begin(), played.end());
  const std::vector<std::pair<std::filesystem::path, float>> expected = {
      {"/usr/share/sounds/freedesktop/stereo/audio-volume-change.oga", 0.3F},
      {"/usr/share/sounds/freedesktop/stereo/device-removed.oga", 0.3F},
      {"/usr/share/sounds/freedesktop/stereo/dialog-error.oga", 0.3F},
  };
  EXPECT_EQ(played, expected);
}

// Linux keeps one entry per live thread in this folder.
std::size_t thread_count() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Without a player nothing plays: no sound thread starts (one that did would reach for the
// missing player).
TEST(Sounds, NoPlayerIsSilence) {
  const auto before = thread_count();
  play_sound(nullptr, true, Sound::DictationFailed);
  // Not an equality: a thread left by an earlier test may end between the counts.
  EXPECT_LE(thread_count(), before) << "a sound thread started without a player";
}

}  // namespace
}  // namespace brisel::audio
