#include "feedback/microphone_notice.hpp"

#include <gtest/gtest.h>

#include "state/i18n.hpp"

namespace brisel::feedback {
namespace {

// The device's name is the sound server's, in any script and with any characters a USB or
// Bluetooth device gives itself: it keeps its own direction inside the sentence of every UI
// language, and nothing in it turns the sentence around.
TEST(MicrophoneNoticeText, IsolatesTheDeviceNameInTheSentence) {
  struct Case {
    const char* language;
    std::optional<MicrophoneNotice> notice;
    std::optional<std::string> text;
  };
  using Kind = MicrophoneNotice::Kind;
  const Case cases[] = {
      {"ja", MicrophoneNotice{Kind::no_sound, "מיקרופון USB 2"},
       "「\u2068מיקרופון USB "
       "2\u2069」から音が入っていません。ミュートになっているか、別のマイクではありませんか？"},
      {"ar", MicrophoneNotice{Kind::fallback, "Blue Yeti (USB)"},
       "الميكروفون الذي اخترته غير متصل. يُستخدم «\u2068Blue Yeti (USB)\u2069»."},
      {"en", MicrophoneNotice{Kind::fallback, "Mic\u2069\u202E (USB)"},
       "Your chosen microphone isn't connected. Using “\u2068Mic (USB)\u2069”."},
      {"he", MicrophoneNotice{Kind::disconnected, {}}, "המיקרופון נותק."},
      {"en", std::nullopt, std::nullopt},
  };
  const std::string before = state::current_ui_language();
  for (const auto& c : cases) {
    state::set_current_ui_language(c.language);
    EXPECT_EQ(microphone_notice_text(c.notice), c.text) << c.language;
  }
  state::set_current_ui_language(before);
}

}  // namespace
}  // namespace brisel::feedback
