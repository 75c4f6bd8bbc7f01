// The AT-SPI reader against a real accessibility bus and a GTK text field whose toolkit bridge
// puts it on that bus, under Xvfb. Skipped when Xvfb or at-spi2-core is missing.
#include "platform/linux/atspi_accessibility.hpp"

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.hpp"
#include "platform/linux/x11_frontmost_app.hpp"
#include "support_code/accessibility_bus.hpp"
#include "support_code/child_process.hpp"
#include "support_code/desktop_input.hpp"
#include "support_code/temp_dir.hpp"
#include "support_code/xvfb_server.hpp"

namespace brisel::test {
namespace {

using namespace std::chrono_literals;
using platform::AccessibleField;
using platform::linux_desktop::AtspiAccessibility;

// The frontmost window's process, as the program asks for it.
AtspiAccessibility::Options frontmost_options(platform::FrontmostApp& frontmost) {
  return {.frontmost_pid = [&frontmost] {
    const auto window = frontmost.frontmost();
    return window ? window->pid : 0;
  }};
}

// One X server and one accessibility bus for the suite: libatspi connects once per process.
class AtspiReader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // libatspi connects once per process: a bus of an earlier test in this process is gone.
    if (atspi_is_initialized() != FALSE) return;
    if (!XvfbServer::available() || !AccessibilityBus::available()) return;
    x_server_ = std::make_unique<XvfbServer>();
    if (!x_server_->running()) return;
    ::setenv("DISPLAY", x_server_->display().c_str(), 1);
    ::unsetenv("NO_AT_BRIDGE");
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    bus_ = std::make_unique<AccessibilityBus>();
    main_loop_ = std::make_unique<DefaultMainLoopThread>();
  }
  static void TearDownTestSuite() {
    main_loop_.reset();
    bus_.reset();
    x_server_.reset();
  }

  void SetUp() override {
    if (!x_server_ || !x_server_->running() || !bus_) {
      GTEST_SKIP() << "Xvfb and at-spi2-core are needed, and a process whose libatspi has not "
                      "connected yet (ctest runs each test in its own)";
    }
    ASSERT_EQ(bus_->error(), "");
  }

  // Starts the text field with `arguments`, focused and frontmost.
  static std::unique_ptr<ChildProcess> start_field(const std::vector<std::string>& arguments) {
    auto field = start_active_text_field(BRISEL_TEXT_FIELD_APP, arguments);
    EXPECT_NE(field, nullptr) << "the text field did not start";
    return field;
  }

  // The focused field once the application has come onto the bus and taken the focus.
  std::unique_ptr<AccessibleField> wait_for_field(AtspiAccessibility& reader) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto field = reader.focused_field()) return field;
      std::this_thread::sleep_for(100ms);
    }
    return nullptr;
  }

  platform::linux_x11::X11FrontmostApp frontmost_;

 private:
  static inline std::unique_ptr<XvfbServer> x_server_;
  static inline std::unique_ptr<AccessibilityBus> bus_;
  static inline std::unique_ptr<DefaultMainLoopThread> main_loop_;
};

TEST_F(AtspiReader, ReadsTheTextAndTheCaretInCharacters) {
  struct Case {
    const char* text;
    int select_start;
    int select_end;
    std::size_t caret;
  };
  // The caret is the end of the selection; offsets count characters, not bytes.
  for (const Case& c :
       {Case{"Hello wörld, schön", 13, 18, 18}, Case{"日本語のテキスト", 0, 3, 3}}) {
    auto app = start_field({"--text", c.text, "--select", std::to_string(c.select_start),
                            std::to_string(c.select_end)});
    AtspiAccessibility reader(frontmost_options(frontmost_));
    auto field = wait_for_field(reader);
    ASSERT_NE(field, nullptr) << c.text;
    EXPECT_FALSE(field->is_password());
    EXPECT_EQ(field->text(), std::optional<std::string>(c.text));
    EXPECT_EQ(field->caret(), std::optional<std::size_t>(c.caret)) << c.text;
    auto again = reader.focused_field();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(field->same_element(*again));
  }
}

TEST_F(AtspiReader, APasswordFieldIsNeverRead) {
  auto app = start_field({"--password", "--text", "hunter2"});
  AtspiAccessibility reader(frontmost_options(frontmost_));
  auto field = wait_for_field(reader);
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->is_password());
  EXPECT_EQ(field->text(), std::nullopt);
  EXPECT_EQ(field->caret(), std::nullopt);
}

TEST_F(AtspiReader, AFieldWhoseApplicationEndedGivesNothing) {
  auto app = start_field({"--text", "soon gone"});
  AtspiAccessibility reader(frontmost_options(frontmost_));
  auto field = wait_for_field(reader);
  ASSERT_NE(field, nullptr);
  ASSERT_NE(app, nullptr);
  app->stop();
  EXPECT_EQ(field->text(), std::nullopt);
  EXPECT_EQ(field->caret(), std::nullopt);
  EXPECT_EQ(reader.focused_field(), nullptr);
}

// `characters` characters of lines of text with accents and Japanese (several bytes each, one
// UTF-16 unit each).
std::string long_text(std::size_t characters,
                      const std::vector<std::string>& line = {"G", "r",  "ü",  "ß",  "e", " ", "a",
                                                              "u", "s",  " ",  "K",  "ö", "l", "n",
                                                              " ", "日", "本", "語", ".", "\n"}) {
  std::string text;
  for (std::size_t index = 0; index < characters; ++index) {
    text += line[index % line.size()];
  }
  return text;
}

TEST_F(AtspiReader, AFieldOverTheBoundGivesNoTextButWithinItIsReadWhole) {
  TempDir folder;
  struct Case {
    std::size_t characters;
    std::vector<std::string> line;
    bool read;
  };
  // The bound counts UTF-16 units: the text at the bound is about twice as many bytes. Emoji
  // count two units each: 106,000 characters in lines of eight emoji are 200,223 units, under
  // the bound in characters and over it in units.
  const std::vector<std::string> accents = {"G", "r", "ü", "ß", "e", " ", "a", "u", "s", "\n"};
  const std::vector<std::string> emoji = {"😀", "🎉", "😀", "🎉", "😀", "🎉", "😀", "🎉", "\n"};
  for (const Case& c :
       {Case{platform::max_field_utf16_units, accents, true},
        Case{platform::max_field_utf16_units + 1, accents, false}, Case{106'000, emoji, false}}) {
    const std::string text = long_text(c.characters, c.line);
    const auto path = folder.path() / ("field-" + std::to_string(c.characters) + ".txt");
    std::ofstream(path, std::ios::binary) << text;
    auto app = start_field({"--text-file", path.string(), "--select", "7", "7"});
    AtspiAccessibility reader(frontmost_options(frontmost_));
    auto field = wait_for_field(reader);
    ASSERT_NE(field, nullptr) << c.characters;
    const auto read = field->text();
    EXPECT_EQ(read.has_value(), c.read) << c.characters;
    if (read) {
      EXPECT_TRUE(*read == text) << c.characters << " characters read as " << read->size()
                                 << " bytes";
    }
    // The field stays usable: its caret is still read, and it is found again.
    EXPECT_EQ(field->caret(), std::optional<std::size_t>(7)) << c.characters;
    EXPECT_NE(reader.focused_field(), nullptr) << c.characters;
  }
}

TEST(AtspiReaderWithoutBus, NoAccessibilityBusGivesNoField) {
  TempDir folder;
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::optional<std::string> restore =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  const std::string nowhere = "unix:path=" + (folder.path() / "no-bus").string();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), 1);
  // Some process is frontmost, but nobody answers for accessibility.
  AtspiAccessibility reader({.frontmost_pid = [] { return 1; }});
  EXPECT_EQ(reader.focused_field(), nullptr);
  if (restore) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", restore->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace brisel::test
