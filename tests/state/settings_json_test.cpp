/*
 * Checks the JSON form of the settings in both directions: the exact text written, the forms
 * accepted when reading, and the values that make the whole record unreadable. Writing is compared
 * byte for byte, so key order, indentation and escapes are part of what is fixed here. Reading
 * fills absent keys from the defaults but does not bring numbers into their normal bounds; it only
 * refuses those that do not fit the field's type.
 */
#include "state/settings_json.hpp"

#include <gtest/gtest.h>

#include "state/settings_names.hpp"

namespace brisel::state {
namespace {

// settings.json as the default record is written, byte for byte.
constexpr std::string_view default_file = R"({
  "holdKey": "rightControl",
  "shortcut": null,
  "languageHints": [
    "en",
    "ko"
  ],
  "dictionary": [
    "Parlwise"
  ],
  "voiceCommands": true,
  "addTrailingSpace": true,
  "restoreClipboard": true,
  "playSounds": true,
  "launchAtLogin": false,
  "inputDevice": null,
  "maxDictationSeconds": 600,
  "cleanup": "light",
  "styles": {
    "chat": "casual",
    "email": "formal",
    "document": "neutral",
    "code": "neutral",
    "other": "neutral"
  },
  "appContext": true,
  "snippets": [],
  "translateTo": "en",
  "commandMode": true,
  "activeLanguage": null,
  "keepAudio": true,
  "overlay": {
    "showLiveText": true,
    "textSize": 13,
    "maxLines": 3,
    "position": "bottomCenter"
  },
  "uiLanguage": null,
  "briselBar": {
    "enabled": true,
    "position": "center"
  },
  "handsFreeShortcut": null,
  "pasteLastShortcut": "Cmd+Ctrl+V",
  "scratchpadShortcut": null,
  "cancelShortcut": null,
  "mouseButton": "off",
  "muteAudio": false,
  "historyRetention": "forever",
  "autoLearn": true,
  "languagePrompts": true,
  "dismissedLanguages": []
})";

// A failed read is reported with its text and message, then replaced by Settings{}, so callers can
// compare without checking first.
Settings read_ok(std::string_view text) {
  auto read = read_settings_file(text);
  EXPECT_TRUE(read.has_value()) << text << "\n" << (read ? "" : read.error().message);
  return read.value_or(Settings{});
}

TEST(SettingsJson, DefaultRecordIsWrittenExactlyAndReadsBack) {
  EXPECT_EQ(write_settings_pretty(default_settings()), default_file);
  EXPECT_EQ(read_ok(default_file), default_settings());
}

// A record away from every default: each enumeration, Unicode and escapes, numbers out of
// the normalised bounds, snippets.
Settings unusual_record() {
  Settings s;
  s.holdKey = HoldKey::ctrlWin;
  s.shortcut = "Ctrl+Shift+D";
  s.languageHints = {"de", "zh-tw"};
  // These hold the real characters: a quote, a backslash, a tab, a line break and a control
  // character. The round trip below looks for their escaped forms in the text.
  s.dictionary = {"Käse\"Brot", "back\\slash", "tab\there", "line\nbreak",
                  "bell\x07",   "a/b",         "日本語"};
  s.voiceCommands = false;
  s.addTrailingSpace = false;
  s.restoreClipboard = false;
  s.playSounds = false;
  s.launchAtLogin = true;
  s.inputDevice = "  USB Mic  ";
  // The largest 64-bit unsigned value. A reader that went through a double would round it up to
  // 18446744073709551616.
  s.maxDictationSeconds = 18446744073709551615ULL;
  s.cleanup = CleanupLevel::high;
  // In the order chat, email, document, code, other. Each tone differs from its default and from
  // its neighbour, so a skipped field or two neighbours swapped would show.
  s.styles = {Tone::formal, Tone::casual, Tone::formal, Tone::casual, Tone::formal};
  s.appContext = false;
  s.snippets = {{"id-1", "my address", "1 Main St\r\n"}, {"", "", ""}};
  s.translateTo = "fr";
  s.commandMode = false;
  s.activeLanguage = "de";
  s.keepAudio = false;
  // 255 is the top of the range for textSize and 0 the bottom for maxLines; both must survive, as
  // neither writing nor reading corrects them.
  s.overlay = {false, 255, 0, OverlayPosition::topRight};
  s.uiLanguage = "pt";
  s.briselBar = {false, BarPosition::right};
  s.handsFreeShortcut = "Alt+H";
  s.pasteLastShortcut = std::nullopt;
  s.scratchpadShortcut = "Alt+S";
  s.cancelShortcut = "Escape";
  s.mouseButton = MouseButton::forward;
  s.muteAudio = true;
  s.historyRetention = HistoryRetention::never;
  s.autoLearn = false;
  s.languagePrompts = false;
  s.dismissedLanguages = {"ja"};
  return s;
}

TEST(SettingsJson, RoundTripsEveryValueByteForByte) {
  const Settings record = unusual_record();
  const std::string text = write_settings_pretty(record);
  EXPECT_EQ(read_ok(text), record);
  // Equal records alone would not show a change in the text itself, so what was read is written
  // again and compared as bytes.
  EXPECT_EQ(write_settings_pretty(read_ok(text)), text);
  EXPECT_NE(text.find(R"("Käse\"Brot")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("back\\slash")"), std::string::npos);
  EXPECT_NE(text.find(R"("tab\there")"), std::string::npos);
  EXPECT_NE(text.find(R"("line\nbreak")"), std::string::npos);
  EXPECT_NE(text.find(R"("bell\u0007")"), std::string::npos);
  EXPECT_NE(text.find(R"("a/b")"), std::string::npos) << "the solidus is not escaped";
  EXPECT_NE(text.find("\"日本語\""), std::string::npos);
  EXPECT_NE(text.find(R"("maxDictationSeconds": 18446744073709551615)"), std::string::npos);
  // Fixes the indentation of an object within an array, the escaped line end and the comma before
  // the second, empty snippet.
  EXPECT_NE(text.find("    {\n      \"id\": \"id-1\",\n      \"trigger\": \"my address\",\n"
                      "      \"text\": \"1 Main St\\r\\n\"\n    },"),
            std::string::npos)
      << text;
}

TEST(SettingsJson, EveryEnumerationNameReadsAndWritesBack) {
  // Each name goes from JSON to the enumeration, back to its name, and out again as JSON. A name
  // that reads as the wrong value fails the first check, one that is written differently the
  // second.
  const auto check = [](std::string_view key, auto names, auto get) {
    for (const auto name : names) {
      const std::string text = "{\"" + std::string(key) + "\":\"" + std::string(name) + "\"}";
      const Settings read = read_ok(text);
      EXPECT_EQ(enum_name(get(read)), name) << text;
      // The compact form has no space after the colon, so the pair can be searched for as one
      // string.
      EXPECT_NE(write_settings_compact(read).find("\"" + std::string(key) + "\":\"" +
                                                  std::string(name) + "\""),
                std::string::npos);
    }
  };
  check("holdKey", enum_names<HoldKey>(), [](const Settings& s) { return s.holdKey; });
  check("cleanup", enum_names<CleanupLevel>(), [](const Settings& s) { return s.cleanup; });
  check("mouseButton", enum_names<MouseButton>(), [](const Settings& s) { return s.mouseButton; });
  check("historyRetention", enum_names<HistoryRetention>(),
        [](const Settings& s) { return s.historyRetention; });
  // These enumerations lie inside an object of their own, where check() cannot build the text. One
  // field of styles stands for the tones.
  for (const auto name : enum_names<Tone>()) {
    const Settings read = read_ok("{\"styles\":{\"code\":\"" + std::string(name) + "\"}}");
    EXPECT_EQ(enum_name(read.styles.code), name);
  }
  for (const auto name : enum_names<OverlayPosition>()) {
    const Settings read = read_ok("{\"overlay\":{\"position\":\"" + std::string(name) + "\"}}");
    EXPECT_EQ(enum_name(read.overlay.position), name);
  }
  for (const auto name : enum_names<BarPosition>()) {
    const Settings read = read_ok("{\"briselBar\":{\"position\":\"" + std::string(name) + "\"}}");
    EXPECT_EQ(enum_name(read.briselBar.position), name);
  }
}

TEST(SettingsJson, AcceptedFormsFillInTheirDefaults) {
  Settings off = default_settings();
  off.holdKey = HoldKey::off;
  Settings no_paste_last = default_settings();
  no_paste_last.pasteLastShortcut.reset();
  Settings big_text = default_settings();
  big_text.overlay.textSize = 30;
  // An array gives the fields by position, in the order they are written: the first is holdKey,
  // the second shortcut. Those beyond its end keep their defaults, as the overlay with only two
  // values shows.
  Settings array_root = default_settings();
  array_root.holdKey = HoldKey::fn;
  array_root.shortcut = "X";
  Settings array_overlay = default_settings();
  array_overlay.overlay = {false, 20, 3, OverlayPosition::bottomCenter};
  Settings partial_snippet = default_settings();
  // The first snippet comes from an object without an id, the second from the array ["7"], whose
  // only value is the id. Missing parts become empty strings.
  partial_snippet.snippets = {{"", "hi", "hello"}, {"7", "", ""}};
  Settings enum_object = default_settings();
  // An enumeration may also be an object with the name as its single key and null as the value.
  enum_object.cleanup = CleanupLevel::off;
  // Both values of 5 must come back as they are, since reading does not raise them to any minimum.
  Settings unbounded = default_settings();
  unbounded.overlay.textSize = 5;
  unbounded.maxDictationSeconds = 5;

  // In the case with textSize 300 the key stands at the top level, where it is unknown, so its
  // range is not checked. HOLDKEY is unknown too, as keys are matched with their case.
  const struct {
    std::string_view text;
    Settings expected;
  } cases[] = {
      {"{}", default_settings()},
      {" \n\t{} \r\n", default_settings()},
      {R"({"holdKey":"off"})", off},
      {R"({"pasteLastShortcut":null})", no_paste_last},
      {R"({"overlay":{"textSize":30}})", big_text},
      {R"({"textSize":300,"future":{"deep":[1,null]},"HOLDKEY":"x"})", default_settings()},
      {R"(["fn","X"])", array_root},
      {R"({"overlay":[false,20]})", array_overlay},
      {R"({"snippets":[{"trigger":"hi","text":"hello"},["7"]]})", partial_snippet},
      {R"({"cleanup":{"off":null}})", enum_object},
      {R"({"overlay":{"textSize":5},"maxDictationSeconds":5})", unbounded},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_ok(c.text), c.expected) << c.text;
  }
}

TEST(SettingsJson, RejectsTheWholeRecordForOneBadValue) {
  // An empty message is found in every text, so those cases ask only for a refusal. 6e2 equals 600
  // but is not written as an integer, and 18446744073709551616 is one more than 64 bits can hold.
  // Within arrays the message is expected to give the index, as in languageHints[1].
  const struct {
    std::string_view text;
    std::string_view message;  // a part of the error text
  } cases[] = {
      {R"({"holdKey":"FN"})", R"(holdKey: unknown name "FN")"},
      {R"({"holdKey":"Fn"})", "holdKey"},
      {R"({"holdKey":{"FN":null}})", "holdKey"},
      {R"({"holdKey":{"fn":1}})", "holdKey"},
      {R"({"holdKey":{"fn":null,"off":null}})", "holdKey"},
      {R"({"overlay":{"textSize":300}})", "overlay.textSize: expected an integer from 0 to 255"},
      {R"({"overlay":{"maxLines":-1}})", "overlay.maxLines"},
      {R"({"maxDictationSeconds":60.5})", "maxDictationSeconds"},
      {R"({"maxDictationSeconds":-1})", "maxDictationSeconds"},
      {R"({"maxDictationSeconds":6e2})", "maxDictationSeconds"},
      {R"({"maxDictationSeconds":"600"})", "maxDictationSeconds"},
      {R"({"maxDictationSeconds":18446744073709551616})", "maxDictationSeconds"},
      {R"({"voiceCommands":1})", "voiceCommands: expected true or false"},
      {R"({"translateTo":null})", "translateTo"},
      {R"({"overlay":null})", "overlay"},
      {R"({"languageHints":["en",2]})", "languageHints[1]"},
      {R"({"languageHints":"en"})", "languageHints"},
      {R"({"snippets":[{"id":null}]})", "snippets[0].id"},
      {R"({"snippets":[["a","b","c","d"]]})", "snippets[0]"},
      {R"({"styles":["casual","formal","neutral","neutral","neutral","casual"]})", "styles"},
      {R"({"holdKey":"fn","holdKey":"off"})", "duplicate key"},
      {R"({"briselBar":{"enabled":true,"enabled":false}})", "duplicate key"},
      {R"({} {})", ""},
      {R"({"holdKey":"fn"} x)", ""},
      {R"({"holdKey":)", ""},
      {"", ""},
      {"[]garbage", ""},
      {"\"settings\"", "expected an object"},
      {"null", "expected an object"},
      {"{\"dictionary\":[\"\xff\xfe\"]}", ""},
  };
  for (const auto& c : cases) {
    const auto read = read_settings_file(c.text);
    // Stops the test on an accepted text, because error() may only be read after a failure.
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_NE(read.error().message.find(c.message), std::string::npos)
        << c.text << " -> " << read.error().message;
  }
}

TEST(SettingsJson, CompactFormsHaveNoWhiteSpaceAndKeepTheOrder) {
  const std::string compact = write_settings_compact(default_settings());
  // Both ends of the record are checked, so a key added before the first or after the last one
  // shows up here.
  EXPECT_TRUE(compact.starts_with(R"({"holdKey":"rightControl","shortcut":null,)")) << compact;
  EXPECT_TRUE(compact.ends_with(R"("languagePrompts":true,"dismissedLanguages":[]})"));
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  EXPECT_EQ(read_ok(compact), default_settings());
  // The overlay can be written on its own, with the same key order as inside the whole record.
  EXPECT_EQ(write_overlay_settings_json({true, 13, 3, OverlayPosition::bottomCenter}),
            R"({"showLiveText":true,"textSize":13,"maxLines":3,"position":"bottomCenter"})");
}

TEST(SettingsJson, ReadsAValueGivenAsJson) {
  support::Json argument = support::Json::object();
  argument["holdKey"] = "rightOption";
  argument["overlay"] = {{"maxLines", 4}};  // a signed integer when built in code
  // Takes a value already parsed instead of text. Its numbers may carry another integer type than
  // parsed ones, and the 4 must be accepted all the same.
  const auto read = read_settings_value(argument);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->holdKey, HoldKey::rightOption);
  EXPECT_EQ(read->overlay.maxLines, 4);
  EXPECT_EQ(read->dictionary, default_settings().dictionary) << "absent keys take defaults";
}

}  // namespace
}  // namespace brisel::state
