#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisel::state {

// The user's settings record. Field names are the keys of settings.json; the declared order
// is the order of the keys in the file and in the pages' JSON.

enum class HoldKey : std::uint8_t { fn, rightOption, rightCommand, rightControl, ctrlWin, off };
enum class CleanupLevel : std::uint8_t { off, light, medium, high };
enum class Tone : std::uint8_t { casual, neutral, formal };
enum class HistoryRetention : std::uint8_t { forever, day, never };
enum class MouseButton : std::uint8_t { off, middle, back, forward };
enum class OverlayPosition : std::uint8_t {
  topLeft,
  topCenter,
  topRight,
  bottomLeft,
  bottomCenter,
  bottomRight
};
enum class BarPosition : std::uint8_t { left, center, right };

struct OverlaySettings {
  bool showLiveText = true;
  std::uint8_t textSize = 13;
  std::uint8_t maxLines = 3;
  OverlayPosition position = OverlayPosition::bottomCenter;
  bool operator==(const OverlaySettings&) const = default;
};

struct BriselBarSettings {
  bool enabled = true;
  BarPosition position = BarPosition::center;
  bool operator==(const BriselBarSettings&) const = default;
};

struct Styles {
  Tone chat = Tone::casual;
  Tone email = Tone::formal;
  Tone document = Tone::neutral;
  Tone code = Tone::neutral;
  Tone other = Tone::neutral;
  bool operator==(const Styles&) const = default;
};

struct Snippet {
  std::string id;
  std::string trigger;
  std::string text;
  bool operator==(const Snippet&) const = default;
};

struct Settings {
  // X11 delivers no fn key, so the default dictation key is the right Ctrl key; a stored "fn"
  // stays valid but never fires.
  HoldKey holdKey = HoldKey::rightControl;
  std::optional<std::string> shortcut;
  std::vector<std::string> languageHints{"en", "ko"};
  std::vector<std::string> dictionary{"Parlwise"};
  bool voiceCommands = true;
  bool addTrailingSpace = true;
  bool restoreClipboard = true;
  bool playSounds = true;
  bool launchAtLogin = false;
  std::optional<std::string> inputDevice;
  std::uint64_t maxDictationSeconds = 600;
  CleanupLevel cleanup = CleanupLevel::light;
  Styles styles;
  bool appContext = true;
  std::vector<Snippet> snippets;
  std::string translateTo = "en";
  bool commandMode = true;
  std::optional<std::string> activeLanguage;
  bool keepAudio = true;
  OverlaySettings overlay;
  std::optional<std::string> uiLanguage;
  BriselBarSettings briselBar;
  std::optional<std::string> handsFreeShortcut;
  std::optional<std::string> pasteLastShortcut = std::string("Cmd+Ctrl+V");
  std::optional<std::string> scratchpadShortcut;
  std::optional<std::string> cancelShortcut;
  MouseButton mouseButton = MouseButton::off;
  bool muteAudio = false;
  HistoryRetention historyRetention = HistoryRetention::forever;
  bool autoLearn = true;
  bool languagePrompts = true;
  std::vector<std::string> dismissedLanguages;
  bool operator==(const Settings&) const = default;
};

// The record with every default. The member initialisers above are the defaults, so a
// value-initialised record is the default record.
Settings default_settings();

// Codes published to the shared cells that the tap threads read: hold key index + 1 (off 0),
// mouse button index.
std::uint8_t hold_key_code(HoldKey key);
std::uint8_t mouse_button_code(MouseButton button);

}  // namespace brisel::state
