// Every screen of every window of the real program as a screen reader gets it from WebKitGTK:
// the program under Xvfb (see program_desktop.hpp) on an accessibility bus of the test's own,
// read through libatspi as a screen reader reads it (screen_reader.hpp).
//
// Each page runs accessible_probe.js (named to the test build in BRISEL_TEST_PAGE_PROBE), which
// reports the texts a person sees on it whenever they change. For each screen the test then
// reads the window's accessibility tree and finds:
// - a text that is seen but not read: every seen text must come in the tree's reading, in the
//   order it is seen;
// - a control without a name, or controls of one role and name that nothing around them tells
//   apart (rows' "Delete" buttons);
// - a message that comes without the event a screen reader speaks it from: an object added to a
//   live region or an alert, or text inserted into a live region.
// It also takes the keyboard-only and screen-reader paths to the bar's pill, the live text's
// position picker and the snippet editor, and follows the focus through the account and update
// buttons. Screenshots and the trees read go to the artifact folder.
#include "support_code/program_desktop.hpp"
// After GoogleTest (through the harness): Xlib defines None, which GoogleTest uses as a name.
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "support/json.hpp"
#include "support_code/accessibility_bus.hpp"
#include "support_code/desktop_input.hpp"
#include "support_code/screen_reader.hpp"

namespace brisel::test {
namespace {


constexpr const char* main_title = "Parlwise Brisel";
constexpr const char* scratchpad_title = "Scratchpad";

std::string en(const std::string& key) { return locale_text("en", key); }

// The words of an English text with an argument filled in.
std::string en(const std::string& key, const std::string& name, const std::string& value) {
  auto text = en(key);
  const auto at = text.find("{" + name + "}");
  if (at != std::string::npos) text.replace(at, name.size() + 2, value);
  return text;
}

std::string collapsed(const std::string& text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The seen texts that a reading lacks. As many texts as can be are matched in the order they are
// seen, each after the one before it, so that a text read elsewhere ("0" in a version number)
// does not stand in for one that is not read where it is seen.
std::vector<std::string> missing_from(const std::vector<std::string>& texts,
                                      const std::string& reading) {
  struct Place {
    std::size_t text;
    std::size_t start;
    std::size_t end;
  };
  std::vector<Place> places;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (auto at = reading.find(texts[i]); at != std::string::npos;
         at = reading.find(texts[i], at + 1)) {
      places.push_back({i, at, at + texts[i].size()});
    }
  }
  // The longest chain of places that keeps the texts' order: best[k] ends with place k.
  std::vector<std::size_t> best(places.size(), 1);
  std::vector<std::optional<std::size_t>> before(places.size());
  for (std::size_t k = 0; k < places.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      if (places[j].text < places[k].text && places[j].end <= places[k].start &&
          best[j] + 1 > best[k]) {
        best[k] = best[j] + 1;
        before[k] = j;
      }
    }
  }
  std::set<std::size_t> read;
  if (!places.empty()) {
    std::optional<std::size_t> k =
        static_cast<std::size_t>(std::ranges::max_element(best) - best.begin());
    for (; k; k = before[*k]) read.insert(places[*k].text);
  }
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!read.contains(i)) missing.push_back(texts[i]);
  }
  return missing;
}

// Roles a person acts on; each needs a name to be announced by.
const std::set<std::string> control_roles{
    "push button",   "toggle button", "radio button", "check box", "combo box", "entry",
    "password text", "slider",        "spin button",  "link",      "page tab",  "menu item"};

// A control is told apart by its name within the nearest group around it: a named group (a
// radio group, a tab list, a select's options: "Formal" may stand in every tone's group) or a
// landmark (the sidebar's "Insights" and the home screen's).
std::string group_name(const AccessibleNode& node) {
  if (node.role == "landmark") {
    const auto roles = node.attributes.find("xml-roles");
    return "landmark " + (roles != node.attributes.end() ? roles->second : "") + " " + node.name;
  }
  if (node.name.empty()) return {};
  if (node.role == "combo box" || node.role == "page tab list" || node.role == "tool bar" ||
      node.role == "list box") {
    return node.name;
  }
  const auto roles = node.attributes.find("xml-roles");
  const bool group = roles != node.attributes.end() &&
                     (roles->second == "radiogroup" || roles->second == "group" ||
                      roles->second == "tablist" || roles->second == "toolbar");
  return group ? node.name : std::string();
}

void collect_controls(const AccessibleNode& node, const std::string& group,
                      std::map<std::string, int>& names, std::vector<std::string>& problems) {
  if (control_roles.contains(node.role)) {
    if (collapsed(node.name).empty()) {
      problems.push_back("a " + node.role + " without a name" +
                         (group.empty() ? "" : " in “" + group + "”"));
    } else {
      ++names[group + "\x1f" + node.role + "\x1f" + node.name];
    }
  }
  const auto own = group_name(node);
  const auto& inner = own.empty() ? group : own;
  for (const auto& child : node.children) collect_controls(child, inner, names, problems);
}

// Controls without a name, and names that several controls of one role share in one group.
std::vector<std::string> naming_problems(const AccessibleNode& document) {
  std::map<std::string, int> names;
  std::vector<std::string> problems;
  collect_controls(document, "", names, problems);
  for (const auto& [key, count] : names) {
    if (count < 2) continue;
    const auto role_at = key.find('\x1f');
    const auto name_at = key.find('\x1f', role_at + 1);
    problems.push_back(std::to_string(count) + " " +
                       key.substr(role_at + 1, name_at - role_at - 1) + "s named “" +
                       key.substr(name_at + 1) + "”");
  }
  return problems;
}

void dump(const AccessibleNode& node, std::ostream& out, int depth = 0) {
  out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << "[" << node.role << "] "
      << support::Json(node.name).dump();
  if (node.text) out << " text=" << support::Json(*node.text).dump();
  for (const auto& [key, value] : node.attributes) {
    if (key == "live" || key == "container-live" || key == "tag" || key == "xml-roles") {
      out << " " << key << "=" << value;
    }
  }
  for (const auto& state : node.states) {
    if (state == "focused" || state == "checked" || state == "pressed" || state == "selected") {
      out << " <" << state << ">";
    }
  }
  out << "\n";
  for (const auto& child : node.children) dump(child, out, depth + 1);
}

std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += "  " + item + "\n";
  return out;
}

// The object that holds the keyboard focus in a document (not the document itself).
const AccessibleNode* focused_in(const AccessibleNode& document) {
  const AccessibleNode* found = nullptr;
  for (const auto& child : document.children) {
    if ((found = child.find(
             [](const AccessibleNode& node) { return node.states.contains("focused"); }))) {
      break;
    }
  }
  return found;
}

// The texts a page reported seeing, in document order.
struct SeenTexts {
  int report = 0;
  std::vector<std::string> texts;

  [[nodiscard]] bool has(const std::string& text) const {
    return std::ranges::find(texts, text) != texts.end();
  }
};

class AccessiblePages : public ProgramDesktopTest {
 protected:
  static void SetUpTestSuite() {
    if (!AccessibilityBus::available()) return;
    bus_ = std::make_unique<AccessibilityBus>();
    if (!bus_->error().empty()) return;
    // This process reads the bus too: libatspi finds it here.
    ::setenv("AT_SPI_BUS_ADDRESS", bus_->address().c_str(), 1);
    reader_ = std::make_unique<ScreenReader>();
    start_desktop(
        R"({"snippets": [{"id": "s1", "trigger": "my email", "text": "maria@example.com"},
                         {"id": "s2", "trigger": "my phone", "text": "555 0100"}],
            "dictionary": ["kubectl", "Okonkwo"]})",
        {"BRISEL_TEST_PAGE_PROBE=" BRISEL_DESKTOP_TEST_DIR "/accessible_probe.js",
         "BRISEL_TEST_PAGE_SCRIPT=/dev/null",
         // The program's windows join the accessibility bus (other desktop tests keep them off).
         "NO_AT_BRIDGE=0", "AT_SPI_BUS_ADDRESS=" + bus_->address()});
  }

  // The screen reader lets go first: the program's end must not leave it a call to answer.
  static void TearDownTestSuite() {
    reader_.reset();
    desktop_.reset();
    bus_.reset();
  }

  void SetUp() override {
    if (!bus_ || !bus_->error().empty()) {
      GTEST_SKIP() << "at-spi2-core is needed: "
                   << (bus_ ? bus_->error() : "at-spi-bus-launcher is missing");
    }
    ProgramDesktopTest::SetUp();
    ASSERT_TRUE(reader().connected()) << "libatspi did not connect to the test's bus";
  }

  static ScreenReader& reader() { return *reader_; }

  // The latest whole report of seen texts of a page from the log line `from` on, once one
  // satisfies `wanted`; none when none did within the patience.
  static std::optional<SeenTexts> seen(const std::string& label, std::size_t from,
                                       const std::function<bool(const SeenTexts&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + desktop_patience;
    const auto head = "test report " + label + ": ";
    while (true) {
      const auto lines = desktop().log->lines_from(from);
      std::optional<SeenTexts> latest;
      std::size_t expected = 0;
      for (const auto& line : lines) {
        const auto at = line.find(head);
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + head.size()));
        std::string kind;
        int n = 0;
        words >> kind >> n;
        if (kind == "texts") {
          latest = SeenTexts{.report = n, .texts = {}};
          words >> expected;
        } else if (kind == "text" && latest && latest->report == n) {
          std::string rest;
          std::getline(words, rest);
          latest->texts.push_back(support::Json::parse(rest).get<std::string>());
        }
      }
      if (latest && latest->texts.size() == expected && wanted(*latest)) return latest;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      (void)desktop().log->wait_for([](const std::string&) { return true; }, from + lines.size(),
                                    left);
    }
  }

  // Checks a window as its page shows it once the page's texts satisfy `wanted`: every seen
  // text is read, every control named and told apart. The tree follows the page within a frame
  // or two, so it is read again until it holds the page's latest texts. `name` names the
  // artifacts (the tree read and a screenshot).
  static void expect_reads_as_shown(const char* window, const std::string& page, std::size_t from,
                                    const std::function<bool(const SeenTexts&)>& wanted,
                                    const std::string& name) {
    std::optional<SeenTexts> texts;
    std::optional<AccessibleNode> document;
    std::vector<std::string> missing;
    const bool read = eventually([&] {
      texts = seen(page, from, wanted);
      if (!texts) return false;
      document = reader().document(window);
      if (!document) return false;
      missing = missing_from(texts->texts, collapsed(document->reading()));
      return missing.empty();
    });
    ASSERT_TRUE(texts) << page << " did not show " << name;
    ASSERT_TRUE(document) << "no accessible document in the window " << window;
    std::filesystem::create_directories(artifact_folder);
    std::ofstream tree(artifact_folder / ("tree-" + name + ".txt"));
    dump(*document, tree);
    screenshot("screen-" + name);
    EXPECT_TRUE(read) << name << ": seen but not read:\n" << listed(missing);
    const auto naming = naming_problems(*document);
    EXPECT_TRUE(naming.empty()) << name << ":\n" << listed(naming);
  }

  // Waits for a screen reader to be told `message` (after the announcement mark `from`).
  static void expect_announced(const std::string& message, std::size_t from,
                               const std::string& what) {
    const auto heard = reader().wait_for_announcement(
        [&](const Announcement& said) {
          return collapsed(said.added).find(collapsed(message)) != std::string::npos;
        },
        from, desktop_patience);
    std::string all;
    for (const auto& said : reader().announcements_from(from)) {
      all += "  " + said.live + ": " + said.added + "\n";
    }
    EXPECT_TRUE(heard) << what << ": “" << message << "” was not announced; announced were:\n"
                       << all;
  }

  // Opens a screen of the main window as a screen reader user does: its sidebar button.
  static void open_screen(const std::string& screen) {
    const auto label = en("nav." + screen);
    ASSERT_TRUE(eventually([&] { return reader().activate(main_title, "push button", label); }))
        << "no sidebar button " << label;
  }

  // The main window, shown from the tray; its page loads when first shown.
  static void show_main_window() {
    if (window_mapped(main_title) != 1) {
      ASSERT_NO_FATAL_FAILURE(click_tray("en", "tray.open"));
      ASSERT_TRUE(eventually([] { return window_mapped(main_title) == 1; }));
    }
    ASSERT_TRUE(activate_window_titled(main_title));
  }

  // Two dictations into the test's field, once per run: one typed, one whose speech service
  // failed (kept with its recording, to be retried), for the history's rows.
  void dictate_history() {
    static bool done = false;
    if (done) return;
    open_field();
    dictate_hands_free("close the door please");
    ASSERT_EQ(field_text(), "Close the door please. ");
    ASSERT_NO_FATAL_FAILURE(dictate_into_failure());
    done = true;
  }

  // A hands-free dictation (a double tap of the hold key) of `words`, ended by the hold key.
  void dictate_hands_free(const std::string& words) {
    const auto pcm = speech(words);
    ASSERT_FALSE(pcm.empty());
    const auto mark = log_mark();
    keyboard().double_tap(XK_Control_R);
    ASSERT_TRUE(wait_for_phase("listening", mark)) << "no listening phase";
    ASSERT_TRUE(eventually([] { return recordings(desktop_->pulse) > 0; }));
    ASSERT_TRUE(speak_into(desktop_->pulse.pipe_path("mic"), pcm));
    keyboard().tap(XK_Control_R);
    expect_idle_and_quiet(mark);
  }

  // A dictation whose speech service answers its end with an error: the overlay shows the error
  // (and a screen reader must be told it), and the recording is kept as a failed dictation. The
  // message shown.
  std::string dictate_into_failure() {
    desktop().service.choose_speech(
        {{"script", support::Json::array({{
                        {"on", "end"},
                        {"send", {{"error_code", 503}, {"error_message", "busy"}}},
                    }})}});
    const auto mark = log_mark();
    const auto heard = reader().announcements_mark();
    hold_and_say("open the window");
    const auto failed = wait_for_phase("error", mark);
    EXPECT_TRUE(failed) << "the failed dictation showed no error";
    std::string message;
    if (failed) {
      const auto line = desktop().log->lines_from(*failed).front();
      message = line.substr(line.find("overlay-state error ") + 20);
      expect_reads_as_shown(
          overlay_title, "overlay", mark,
          [&](const SeenTexts& texts) { return texts.has(message); }, "overlay-error");
      expect_announced(message, heard, "the overlay's error");
    }
    expect_idle_and_quiet(mark);
    desktop().service.choose_speech(
        {{"words", {"open", "close", "the", "window", "door", "please"}}});
    return message;
  }

  // The name of a control that stands once in each row: its action and its row's item.
  static std::string on_row(const std::string& action_key, const std::string& item) {
    auto name = en("common.actionOn", "action", en(action_key));
    const auto at = name.find("{item}");
    if (at != std::string::npos) name.replace(at, 6, item);
    return name;
  }

  // Waits until the object of `role` and `name` in the main window holds the keyboard focus
  // (and, when given, `state` too); false when it did not within the patience.
  static bool focused(const std::string& role, const std::string& name,
                      const std::string& state = "") {
    return eventually([&] {
      const auto document = reader().document(main_title);
      const auto* focus = document ? focused_in(*document) : nullptr;
      return focus != nullptr && focus->role == role && focus->name == name &&
             (state.empty() || focus->states.contains(state));
    });
  }

  // What holds the focus in the main window now, for a failure's message.
  static std::string focus_now() {
    const auto document = reader().document(main_title);
    const auto* focus = document ? focused_in(*document) : nullptr;
    return focus ? focus->role + " “" + focus->name + "”" : "nothing";
  }

  // The text of the first seen text of a page from `from` on that starts with `start`.
  static std::string seen_text_starting(const std::string& page, std::size_t from,
                                        const std::string& start) {
    std::string found;
    (void)seen(page, from, [&](const SeenTexts& texts) {
      for (const auto& text : texts.texts) {
        if (text.starts_with(start)) found = text;
      }
      return !found.empty();
    });
    return found;
  }

  static inline std::unique_ptr<AccessibilityBus> bus_;
  static inline std::unique_ptr<ScreenReader> reader_;
};

TEST_F(AccessiblePages, TheOverlayAndTheBarReadAsTheyShow) {
  // Listening hands-free: the overlay tells how to finish and cancel.
  open_field();
  const auto mark = log_mark();
  keyboard().double_tap(XK_Control_R);
  ASSERT_TRUE(wait_for_phase("listening", mark));
  const auto hint = en("overlay.escToCancel");
  expect_reads_as_shown(
      overlay_title, "overlay", mark,
      [&](const SeenTexts& texts) {
        return std::ranges::any_of(texts.texts, [&](const std::string& text) {
          return text.find(hint) != std::string::npos;
        });
      },
      "overlay-listening");
  keyboard().tap(XK_Escape);
  expect_idle_and_quiet(mark);

  // The bar at rest (its pill), and under the pointer (its panel).
  expect_reads_as_shown(
      bar_title, "briselbar", 0, [](const SeenTexts&) { return true; }, "bar");
  const auto bar = shown_window_box(bar_title);
  ASSERT_TRUE(bar) << "the bar is not shown";
  const auto hovered = log_mark();
  ASSERT_TRUE(point_at(bar->x + bar->width / 2, bar->y + bar->height / 2));
  expect_reads_as_shown(
      bar_title, "briselbar", hovered,
      [](const SeenTexts& texts) { return texts.has(en("briselbar.scratchpad")); }, "bar-hovered");
  (void)point_at(0, 0);
}

TEST_F(AccessiblePages, EveryScreenOfTheMainWindowAndTheScratchpadReadsAsItShows) {
  ASSERT_NO_FATAL_FAILURE(dictate_history());
  const auto mark = log_mark();
  ASSERT_NO_FATAL_FAILURE(show_main_window());
  for (const std::string screen :
       {"home", "history", "insights", "dictionary", "style", "snippets", "settings"}) {
    const auto title = en("nav." + screen);
    const auto from = screen == "home" ? mark : log_mark();
    if (screen != "home") {
      ASSERT_NO_FATAL_FAILURE(open_screen(screen));
    }
    // Home and History show the dictations once the history has come.
    const auto shown = [&](const SeenTexts& texts) {
      if (screen == "home") return texts.has(title) && texts.has(en("home.latest"));
      if (screen == "history") return texts.has(title) && texts.has("Close the door please.");
      return texts.has(title);
    };
    expect_reads_as_shown(main_title, "main", from, shown, screen);
  }

  // The snippet editor, open.
  ASSERT_NO_FATAL_FAILURE(open_screen("snippets"));
  auto from = log_mark();
  ASSERT_TRUE(
      eventually([] { return reader().activate(main_title, "push button", en("snippets.new")); }));
  expect_reads_as_shown(
      main_title, "main", from,
      [](const SeenTexts& texts) { return texts.has(en("snippets.insert")); }, "snippet-editor");

  // The scratchpad.
  from = log_mark();
  ASSERT_NO_FATAL_FAILURE(click_tray("en", "tray.scratchpad"));
  expect_reads_as_shown(
      scratchpad_title, "scratchpad", from,
      [](const SeenTexts& texts) { return texts.has(en("scratchpad.title")); }, "scratchpad");
  (void)run_desktop_probe({"close", scratchpad_title});
}

TEST_F(AccessiblePages, MessagesAreSpokenAsTheyCome) {
  // The overlay's error: spoken in the dictation that fails (see dictate_into_failure).
  ASSERT_NO_FATAL_FAILURE(dictate_history());

  // The bar's toast: a dictation in a language the user has not set is offered as one to add.
  desktop().service.choose_speech(
      {{"script",
        support::Json::array(
            {{{"on", "end"},
              {"send",
               {{"tokens",
                 {{{"text", "bonjour tout le monde"}, {"is_final", true}, {"language", "fr"}},
                  {{"text", "<end>"}, {"is_final", true}}}}}}},
             {{"on", "end"},
              {"send", {{"tokens", support::Json::array()}, {"finished", true}}}}})}});
  open_field();
  auto heard = reader().announcements_mark();
  auto from = log_mark();
  dictate_hands_free("bonjour");
  const auto offer = en("toast.language");
  const auto toast = seen_text_starting("briselbar", from, offer.substr(0, offer.find('{')));
  ASSERT_FALSE(toast.empty()) << "the bar showed no toast";
  expect_announced(toast, heard, "the bar's toast");
  expect_reads_as_shown(
      bar_title, "briselbar", from, [&](const SeenTexts& texts) { return texts.has(toast); },
      "bar-toast");
  desktop().service.choose_speech(
      {{"words", {"open", "close", "the", "window", "door", "please"}}});

  // Settings → About: the update check's failure (the feed is missing), then its answer twice.
  ASSERT_NO_FATAL_FAILURE(show_main_window());
  ASSERT_NO_FATAL_FAILURE(open_screen("settings"));
  heard = reader().announcements_mark();
  from = log_mark();
  ASSERT_TRUE(reader().activate(main_title, "push button", en("about.check")));
  const auto failure = reader().wait_for_announcement([](const Announcement&) { return true; },
                                                      heard, desktop_patience);
  ASSERT_TRUE(failure) << "the update check's failure was not announced";
  EXPECT_TRUE(seen("main", from,
                   [&](const SeenTexts& texts) {
                     return std::ranges::any_of(texts.texts, [&](const std::string& text) {
                       return collapsed(failure->added).find(text) != std::string::npos &&
                              text != en("about.autoUpdates");
                     });
                   }))
      << "the announced failure “" << failure->added << "” is not what the page shows";
  desktop().service.control_at(
      "/__control/update",
      {{"feed", R"({"version":"0.0.1","notes":"","platforms":{"linux-x86_64":)"
                R"({"url":"http://127.0.0.1:47801/download/brisel.bin","signature":"none"}}})"}});
  for (int time = 1; time <= 2; ++time) {
    heard = reader().announcements_mark();
    ASSERT_TRUE(reader().activate(main_title, "push button", en("about.check")));
    expect_announced(en("about.upToDate"), heard,
                     "the update check's answer, time " + std::to_string(time));
  }

  // Settings → Keyboard shortcut: a shortcut with no such key, then another: each failure is
  // spoken, the second in other words. Cleared, the field keeps no shortcut.
  ASSERT_TRUE(
      eventually([] { return reader().focus(main_title, "entry", en("settings.shortcut")); }));
  ASSERT_TRUE(activate_window_titled(main_title));
  for (const std::string key : {"K", "J"}) {
    heard = reader().announcements_mark();
    ASSERT_TRUE(tap_key("a", {"Control_L"}));
    ASSERT_TRUE(type_text("Hyper"));
    ASSERT_TRUE(tap_key("plus", {"Shift_L"}));
    ASSERT_TRUE(type_text(key));
    ASSERT_TRUE(tap_key("Return"));
    expect_announced("Hyper+" + key, heard, "the failure of the shortcut Hyper+" + key);
  }
  ASSERT_TRUE(tap_key("a", {"Control_L"}));
  ASSERT_TRUE(tap_key("BackSpace"));
  ASSERT_TRUE(tap_key("Return"));

  // History: a word added to the dictionary from a dictation, through the field that opens in
  // the dictation's row.
  ASSERT_NO_FATAL_FAILURE(open_screen("history"));
  from = log_mark();
  ASSERT_TRUE(eventually([] {
    return reader().activate(main_title, "push button",
                             on_row("history.addWord", "Close the door please."));
  }));
  ASSERT_TRUE(focused("entry", en("history.addWordPlaceholder")));
  expect_reads_as_shown(
      main_title, "main", from, [](const SeenTexts& texts) { return texts.has(en("common.add")); },
      "history-add-word");
  ASSERT_TRUE(activate_window_titled(main_title));
  ASSERT_TRUE(type_text("Dorr"));
  heard = reader().announcements_mark();
  ASSERT_TRUE(tap_key("Return"));
  expect_announced(en("history.wordAdded", "word", "Dorr"), heard, "the word added");
}

TEST_F(AccessiblePages, TheKeyboardAndAScreenReaderReachEveryAction) {
  // The bar's pill: a screen reader's activation starts a dictation, as a click does.
  auto mark = log_mark();
  ASSERT_TRUE(reader().activate(bar_title, "push button", en("briselbar.clickToDictate")));
  EXPECT_TRUE(wait_for_phase("listening", mark)) << "the activated pill started no dictation";
  keyboard().tap(XK_Escape);
  expect_idle_and_quiet(mark);

  ASSERT_NO_FATAL_FAILURE(show_main_window());
  ASSERT_NO_FATAL_FAILURE(open_screen("settings"));
  ASSERT_TRUE(activate_window_titled(main_title));

  // Live text → Position: one group, whose arrow keys move the choice as the places stand in
  // the picture (left to right, the top row first), wrapping around.
  ASSERT_TRUE(eventually(
      [] { return reader().focus(main_title, "radio button", en("liveText.bottomCenter")); }));
  ASSERT_TRUE(focused("radio button", en("liveText.bottomCenter"), "checked"));
  for (const auto& [key, place] :
       std::vector<std::pair<std::string, std::string>>{{"Right", "liveText.bottomRight"},
                                                        {"Right", "liveText.topLeft"},
                                                        {"Left", "liveText.bottomRight"},
                                                        {"Up", "liveText.bottomCenter"},
                                                        {"End", "liveText.bottomRight"},
                                                        {"Home", "liveText.topLeft"}}) {
    ASSERT_TRUE(tap_key(key));
    EXPECT_TRUE(focused("radio button", en(place), "checked"))
        << key << " did not choose " << en(place) << "; the focus is on " << focus_now();
  }

  // The snippet editor: a typed new snippet stays when another snippet's Edit is pressed, and
  // Escape closes the editor, giving the focus back to what opened it.
  ASSERT_NO_FATAL_FAILURE(open_screen("snippets"));
  ASSERT_TRUE(
      eventually([] { return reader().focus(main_title, "push button", en("snippets.new")); }));
  ASSERT_TRUE(tap_key("Return"));
  ASSERT_TRUE(focused("entry", en("snippets.whenISay")));
  ASSERT_TRUE(type_text("coffee order"));
  auto heard = reader().announcements_mark();
  ASSERT_TRUE(reader().focus(main_title, "push button", on_row("common.edit", "my email")));
  ASSERT_TRUE(tap_key("Return"));
  expect_announced(en("snippets.finishFirst"), heard, "the draft kept");
  EXPECT_TRUE(focused("entry", en("snippets.whenISay")))
      << "the open editor did not take the focus back; it is on " << focus_now();
  const auto document = reader().document(main_title);
  ASSERT_TRUE(document);
  EXPECT_TRUE(document->find([](const AccessibleNode& node) {
    return node.role == "entry" && node.text == "coffee order";
  })) << "the typed draft was dropped";
  ASSERT_TRUE(tap_key("Escape"));
  EXPECT_TRUE(focused("push button", en("snippets.new")))
      << "Escape did not close the editor onto New snippet; the focus is on " << focus_now();
  ASSERT_TRUE(reader().focus(main_title, "push button", on_row("common.edit", "my email")));
  ASSERT_TRUE(tap_key("Return"));
  ASSERT_TRUE(focused("entry", en("snippets.whenISay")));
  ASSERT_TRUE(tap_key("Escape"));
  EXPECT_TRUE(focused("push button", on_row("common.edit", "my email")))
      << "Escape did not give the focus back to Edit; it is on " << focus_now();

  // Settings: the focus stays on Check for updates and Refresh while they work and after, and
  // goes from Sign out to the Sign in button that takes its place.
  ASSERT_NO_FATAL_FAILURE(open_screen("settings"));
  for (const char* action : {"about.check", "settings.refresh"}) {
    heard = reader().announcements_mark();
    desktop().service.control({{"action", "clearRequests"}});
    ASSERT_TRUE(eventually([&] { return reader().focus(main_title, "push button", en(action)); }));
    ASSERT_TRUE(focused("push button", en(action)));
    ASSERT_TRUE(tap_key("Return"));
    if (std::string(action) == "about.check") {
      ASSERT_TRUE(reader().wait_for_announcement([](const Announcement&) { return true; }, heard,
                                                 desktop_patience));
    } else {
      ASSERT_TRUE(eventually([&] {
        const auto requests = desktop().service.requests();
        return std::ranges::any_of(requests, [](const support::Json& request) {
          return request.value("route", std::string()) == "me";
        });
      })) << "Refresh asked the service nothing";
    }
    EXPECT_TRUE(focused("push button", en(action), "enabled"))
        << en(action) << " lost the focus to " << focus_now();
  }
  ASSERT_TRUE(reader().focus(main_title, "push button", en("settings.signOut")));
  ASSERT_TRUE(tap_key("Return"));
  EXPECT_TRUE(focused("push button", en("common.signIn")))
      << "Sign out left the focus on " << focus_now();

  // Signed out, a dictation fails at once; the hold key pressed again while that failure still
  // shows fails in the same words, and a screen reader is told again.
  for (int time = 1; time <= 2; ++time) {
    heard = reader().announcements_mark();
    mark = log_mark();
    keyboard().press(XK_Control_R);
    ASSERT_TRUE(wait_for_phase("error", mark)) << "press " << time << " showed no error";
    keyboard().release(XK_Control_R);
    expect_announced(en("error.needsSignIn"), heard,
                     "the failed press, time " + std::to_string(time));
  }
}

}  // namespace
}  // namespace brisel::test

// A string that libatspi's read of a property (an object's name, say) puts into its own cache of
// the object is now and then left without an owner, depending on which of the program's events
// libatspi takes in while it waits for the answer. The block is libatspi's, never handed to this
// test (which frees the copy it is given). Likewise the pending call (and the reply it holds) of
// a libatspi call that waits while it lets other messages in, when a loaded machine answers it
// late: libatspi's own record of the call, which this test never sees.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the sanitizer's hook
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_atspi_dbus_get_property\n"
         "leak:dbind_send_and_allow_reentry\n";
}

// Whole stacks of allocations, so that the suppression above can see libatspi's read behind
// GLib's allocator (the system libraries keep no frame pointers). This process only: the
// program under test keeps the fast default.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the sanitizer's hook
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

int main(int argc, char** argv) { return brisel::test::run_desktop_tests(argc, argv); }
