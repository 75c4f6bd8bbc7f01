#include "speech/recognizer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace brisel::devservice::speech {
namespace {

// The development service recognises on several threads at once: each session of a word list
// makes a decoder of its own while the free-speech model loads and recognises. The recogniser's
// library keeps one process-wide log that a new decoder could replace under another's feet;
// a sanitizer build sees two threads close and reopen it otherwise.
TEST(SpeechRecognizer, RecognisesOnSeveralThreadsAtOnce) {
  constexpr std::uint32_t rate = 16'000;
  const std::vector<std::int16_t> silence(rate / 2, 0);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 3; ++i) {
      threads.emplace_back([&silence] {
        const auto words = recognize_words(silence, rate, {"hello", "world"});
        EXPECT_TRUE(words.has_value()) << words.error();
      });
    }
    threads.emplace_back([&silence] {
      const auto prepared = prepare_speech_recognition(rate);
      ASSERT_TRUE(prepared.has_value()) << prepared.error();
      const auto words = recognize_speech(silence, rate);
      EXPECT_TRUE(words.has_value()) << words.error();
    });
  }
}

}  // namespace
}  // namespace brisel::devservice::speech
