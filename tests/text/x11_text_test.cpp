// Text insertion against a real X server: Xvfb, started here, and a GTK text field as the
// receiving application. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>

#include "support_code/xvfb_server.hpp"
// After GoogleTest: Xlib defines None, which GoogleTest uses as a name.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "build_paths.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_frontmost_app.hpp"
#include "platform/linux/x11_keystrokes.hpp"
#include "support_code/stuck_clipboard.hpp"
#include "text/ai_edit_revert.hpp"
#include "text/context.hpp"
#include "text/insertion.hpp"
#include "text/selection.hpp"

namespace brisel::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;

std::string hex(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(digits[byte >> 4U]);
    out.push_back(digits[byte & 0xFU]);
  }
  return out;
}

// A child process whose standard output is read line by line; killed by its id on destruction.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child ends with the test process, even when that one is killed.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], STDOUT_FILENO);
      std::vector<char*> args;
      for (auto& arg : argv) {
        args.push_back(arg.data());
      }
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    reader_ = std::jthread([this, fd = out[0]] { read_lines(fd); });
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The first line that `wanted` accepts, waiting up to `limit`. Every wait is for a line that
  // must come: the limit only ends a failing test, and is generous, since a GTK program on a
  // loaded machine can take seconds to answer while another encodes a photo.
  std::optional<std::string> wait_line(const std::function<bool(const std::string&)>& wanted,
                                       std::chrono::milliseconds limit = 30'000ms) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& line : lines_) {
        if (wanted(line)) {
          found = line;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void read_lines(int fd) {
    std::string pending;
    char buffer[65536];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t end = 0;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::lock_guard lock(mutex_);
        lines_.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
        changed_.notify_all();
      }
    }
    ::close(fd);
  }

  pid_t pid_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::jthread reader_;
};

// What a clipboard reads; a failed read shows as "<error: ...>".
std::optional<std::string> text_on(Clipboard& clipboard,
                                   Selection selection = Selection::clipboard) {
  auto read = clipboard.read_text(selection);
  return read ? *read : std::optional<std::string>("<error: " + read.error() + ">");
}

ReadLimits generous_limits() {
  return {10'000ms, 10'000ms, std::chrono::steady_clock::now() + 30s};
}

std::optional<SelectionContents> contents_on(Clipboard& clipboard) {
  auto read = clipboard.read_contents(Selection::clipboard, generous_limits());
  return read ? *read : SelectionContents{{{"error", read.error(), 8, ""}}};
}

// Another program's GTK clipboard (the selection peer) holding `targets` ("name=value", see the
// peer) on `selection`, until it is destroyed.
std::unique_ptr<Child> own_selection(const char* selection, const std::vector<std::string>& targets,
                                     const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv{BRISEL_SELECTION_PEER_APP, "own", selection};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), targets.begin(), targets.end());
  auto owner = std::make_unique<Child>(argv);
  EXPECT_TRUE(owner->wait_line([](const std::string& l) { return l == "OWNED"; }, 10'000ms))
      << "the selection peer did not take " << selection;
  return owner;
}

// The lines of `child` that start with `word`, without it, sorted.
std::vector<std::string> lines_after(Child& child, const std::string& word) {
  std::vector<std::string> found;
  for (const auto& line : child.lines()) {
    if (line.starts_with(word + " ")) {
      found.push_back(line.substr(word.size() + 1));
    }
  }
  std::ranges::sort(found);
  return found;
}

// Every target another GTK program finds on `selection` now, as the peer's OFFER lines describe
// them (target, type, format, size and hash of the bytes), sorted; refused targets marked.
std::vector<std::string> read_by_another_program(const char* selection) {
  Child reader({BRISEL_SELECTION_PEER_APP, "read", selection});
  const auto end =
      reader.wait_line([](const std::string& l) { return l == "END" || l == "EMPTY"; }, 30'000ms);
  EXPECT_TRUE(end) << "the reader did not finish";
  auto found = lines_after(reader, "DATA");
  for (auto& refused : lines_after(reader, "REFUSED")) {
    found.push_back("refused " + refused);
  }
  return found;
}

class X11Text : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::XvfbServer::available()) {
      return;
    }
    auto server = std::make_unique<test::XvfbServer>();
    ASSERT_TRUE(server->running()) << "Xvfb did not start";
    const char* previous = std::getenv("DISPLAY");
    previous_display_ = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("DISPLAY", server->display().c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    server_ = std::move(server);
  }

  static void TearDownTestSuite() {
    server_.reset();
    if (previous_display_) {
      ::setenv("DISPLAY", previous_display_->c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }

  void SetUp() override {
    if (server_ == nullptr) {
      GTEST_SKIP() << "Xvfb is not installed";
    }
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) {
      XCloseDisplay(display_);
    }
  }

  // Starts the text field and makes it the active, focused window.
  std::unique_ptr<Child> start_field(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{BRISEL_TEXT_FIELD_APP};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto app = std::make_unique<Child>(argv);
    const auto ready =
        app->wait_line([](const std::string& l) { return l.starts_with("READY "); }, 10'000ms);
    EXPECT_TRUE(ready) << "the text field did not start";
    if (ready) {
      activate(std::stoul(ready->substr(6)));
    }
    return app;
  }

  void activate(Window window) {
    const long value = static_cast<long>(window);
    XChangeProperty(display_, DefaultRootWindow(display_),
                    XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(100ms);
  }

  // Only ever waited for as a text that must come: a long paste into the field under a
  // sanitizer build on a loaded machine takes seconds, so the wait is generous.
  static bool has_text(Child& app, std::string_view text) {
    const std::string wanted = "TEXT " + hex(text);
    return app.wait_line([&](const std::string& l) { return l == wanted; }, 30'000ms).has_value();
  }

  text::TextIo io() { return io_with(clipboard_); }
  text::TextIo io_with(Clipboard& clipboard) {
    return text::TextIo{clipboard, keys_, frontmost_, [this] { return keys_.available(); },
                        text::sleep_for};
  }

  static inline std::unique_ptr<test::XvfbServer> server_;
  static inline std::optional<std::string> previous_display_;
  Display* display_ = nullptr;
  X11Clipboard clipboard_;
  X11Keystrokes keys_;
  X11FrontmostApp frontmost_;
};

TEST_F(X11Text, PasteIntoATextFieldRestoresTheClipboard) {
  X11Clipboard other_app;
  ASSERT_TRUE(other_app.write_text("old"));
  auto app = start_field();
  auto text_io = io();
  // The waits the paste asks for: the application is given time to take the text before the
  // clipboard is put back.
  std::chrono::milliseconds waited{0};
  text_io.sleep = [&waited](std::chrono::milliseconds duration) {
    waited += duration;
    text::sleep_for(duration);
  };
  const auto result = text::paste_text(text_io, "héllo שלום", true);
  ASSERT_TRUE(result) << result.error().detail;
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_TRUE(has_text(*app, "héllo שלום"));
  EXPECT_GE(waited, 430ms);
  EXPECT_EQ(text_on(other_app), std::optional<std::string>("old"));
}

TEST_F(X11Text, PasteKeepsWhatTheUserCopiedMeanwhile) {
  X11Clipboard other_app;
  ASSERT_TRUE(other_app.write_text("old"));
  auto app = start_field();
  auto text_io = io();
  // The user copies while the paste waits to put the clipboard back: the paste waits twice,
  // before the chord and before the restore. Copying from that wait, rather than after a fixed
  // time, keeps the order whatever the machine's load.
  int waits = 0;
  text_io.sleep = [&](std::chrono::milliseconds duration) {
    text::sleep_for(duration);
    if (++waits == 2) {
      EXPECT_TRUE(other_app.write_text("copied by the user"));
    }
  };
  EXPECT_TRUE(text::paste_text(text_io, "typed", true));
  EXPECT_EQ(waits, 2);
  EXPECT_TRUE(has_text(*app, "typed"));
  EXPECT_EQ(text_on(clipboard_), std::optional<std::string>("copied by the user"));
}

TEST_F(X11Text, PasteOfALongTextGoesThroughInChunks) {
  std::string long_text;
  while (long_text.size() < 300'000) {
    long_text += "ünïcödé テキスト ";
  }
  auto app = start_field();
  auto text_io = io();
  ASSERT_TRUE(text::paste_text(text_io, long_text, false));
  EXPECT_TRUE(has_text(*app, long_text));
}

TEST_F(X11Text, SelectionCaptureLeavesTheClipboardAsItWas) {
  X11Clipboard other_app;
  ASSERT_TRUE(other_app.write_text("old"));
  {
    auto app = start_field({"--text", "one two three", "--select", "4", "7"});
    auto text_io = io();
    const auto captured = text::capture_selection(text_io);
    ASSERT_TRUE(captured) << captured.error();
    EXPECT_EQ(*captured, std::optional<std::string>("two"));
    EXPECT_EQ(text_on(other_app), std::optional<std::string>("old"));
  }
  {
    auto app = start_field({"--text", "nothing selected"});
    auto text_io = io();
    const auto captured = text::capture_selection(text_io);
    ASSERT_TRUE(captured);
    EXPECT_EQ(*captured, std::nullopt);
    EXPECT_EQ(text_on(other_app), std::optional<std::string>("old"));
  }
}

TEST_F(X11Text, SelectionCaptureOnAnEmptyClipboardLeavesItEmpty) {
  ASSERT_TRUE(clipboard_.clear());
  auto app = start_field({"--text", "alpha beta", "--select", "0", "5"});
  auto text_io = io();
  const auto captured = text::capture_selection(text_io);
  ASSERT_TRUE(captured);
  EXPECT_EQ(*captured, std::optional<std::string>("alpha"));
  EXPECT_EQ(XGetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False)),
            static_cast<Window>(None));
  EXPECT_EQ(text_on(clipboard_), std::optional<std::string>());
}

TEST_F(X11Text, TerminalsGetShiftedChordsAndNoUndo) {
  auto app = start_field({"--class", "Gnome-terminal"});
  auto text_io = io();
  ASSERT_TRUE(text::paste_text(text_io, "ls", false));
  EXPECT_TRUE(app->wait_line([](const std::string& l) { return l == "KEY ctrl+shift+v"; }));
  EXPECT_FALSE(text::send_command_key(text_io, text::CommandKey::undo));
  std::this_thread::sleep_for(200ms);
  for (const auto& line : app->lines()) {
    EXPECT_NE(line, "KEY ctrl+z");
  }
}

// xterm's Ctrl+Shift+V is no paste and its Ctrl+Shift+C is an interrupt: it gets Shift+Insert,
// which inserts PRIMARY there, so PRIMARY holds the text too. (The GTK field stands in for
// xterm and pastes the clipboard on Shift+Insert.)
TEST_F(X11Text, XtermGetsShiftInsertWithTheTextOnPrimary) {
  auto app = start_field({"--class", "XTerm"});
  auto text_io = io();
  ASSERT_TRUE(text::paste_text(text_io, "ls -l", false));
  EXPECT_TRUE(app->wait_line([](const std::string& l) { return l == "KEY shift+Insert"; }));
  EXPECT_TRUE(has_text(*app, "ls -l"));
  EXPECT_NE(XGetSelectionOwner(display_, XA_PRIMARY), static_cast<Window>(None));
  EXPECT_FALSE(text::send_command_key(text_io, text::CommandKey::copy));
  std::this_thread::sleep_for(200ms);
  for (const auto& line : app->lines()) {
    EXPECT_FALSE(line.starts_with("KEY ctrl")) << line;
  }
}

// An AI edit's undo in xterm, which has no safe undo chord, copies the words as spoken instead:
// onto PRIMARY as well, over the user's earlier selection, since xterm's paste reads that.
TEST_F(X11Text, AnUndoThatCopiesPutsTheTextWhereXtermPastesFrom) {
  auto earlier = own_selection("PRIMARY", {"UTF8_STRING=selected before"});
  auto app = start_field({"--class", "XTerm"});
  auto text_io = io();
  const auto outcome = text::revert_ai_edit_in_app(text_io, "as spoken", std::nullopt, false);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, text::RevertOutcome::copied);
  X11Clipboard another_program;
  EXPECT_EQ(text_on(another_program, Selection::primary), "as spoken");
  EXPECT_EQ(text_on(another_program), "as spoken");
}

// The editors with bindings of their own, named by their classes (the GTK field stands in for
// them and reports the keys it gets): Emacs pastes on Shift+Insert, copies on Ctrl+Insert and
// undoes on the Undo key; gVim pastes PRIMARY on Shift+Insert; Neovim's windows paste the
// clipboard with Ctrl+R, Ctrl+O and the keypad's +. gVim and Neovim have neither a copy nor an
// undo chord. None ever gets Ctrl+V, Ctrl+C or Ctrl+Z.
TEST_F(X11Text, EditorsGetTheirOwnChords) {
  struct Case {
    const char* wm_class;
    bool copy_and_undo;
    std::vector<std::string> keys;  // paste, then copy and undo where they have a chord
  };
  const std::vector<std::string> neovim_paste{"KEY ctrl+r", "KEY ctrl+o", "KEY KP_Add"};
  const Case cases[] = {
      {"Emacs", true, {"KEY shift+Insert", "KEY ctrl+Insert", "KEY Undo"}},
      {"Gvim", false, {"KEY shift+Insert"}},
      {"nvim-qt", false, neovim_paste},
      {"neovide", false, neovim_paste},
  };
  for (const auto& c : cases) {
    auto app = start_field({"--class", c.wm_class});
    auto text_io = io();
    ASSERT_TRUE(text::paste_text(text_io, "words", false)) << c.wm_class;
    const bool copied = text::send_command_key(text_io, text::CommandKey::copy).has_value();
    const bool undone = text::send_command_key(text_io, text::CommandKey::undo).has_value();
    EXPECT_EQ(copied && undone, c.copy_and_undo) << c.wm_class;
    EXPECT_TRUE(app->wait_line([&](const std::string& l) { return l == c.keys.back(); }))
        << c.wm_class;
    std::vector<std::string> keys;
    for (const auto& line : app->lines()) {
      const bool modifier = line.ends_with("Shift_L") || line.ends_with("Control_L");
      if (line.starts_with("KEY ") && !modifier) keys.push_back(line);
    }
    EXPECT_EQ(keys, c.keys) << c.wm_class;
  }
}

TEST_F(X11Text, HeldShiftDoesNotChangeThePaste) {
  auto app = start_field();
  const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_R);
  XTestFakeKeyEvent(display_, shift, True, CurrentTime);
  XSync(display_, False);
  auto text_io = io();
  ASSERT_TRUE(text::paste_text(text_io, "plain", false));
  EXPECT_TRUE(app->wait_line([](const std::string& l) { return l == "KEY ctrl+v"; }));
  EXPECT_TRUE(has_text(*app, "plain"));
}

TEST_F(X11Text, DetectsTheActiveApplication) {
  auto app = start_field({"--class", "Firefox-esr"});
  const auto detected = text::detect_app_context(frontmost_, true);
  ASSERT_TRUE(detected);
  EXPECT_EQ(detected->name, "Firefox");
  const auto window = frontmost_.frontmost();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->id, "Firefox-esr");
  EXPECT_EQ(frontmost_.window_title(*window), std::optional<std::string>("Text field"));

  // A window without WM_CLASS or title names nothing.
  const Window bare =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(display_, bare);
  XSync(display_, False);
  activate(bare);
  EXPECT_EQ(text::detect_app_context(frontmost_, true), std::nullopt);
  XDestroyWindow(display_, bare);
  XSync(display_, False);
  EXPECT_EQ(text::detect_app_context(frontmost_, true), std::nullopt) << "a window gone";
}

TEST_F(X11Text, ClipboardCarriesContentsAndLargeTextBetweenOwners) {
  X11Clipboard other_app;
  std::mt19937 random(7);
  std::string png(1'500'000, '\0');
  for (auto& byte : png) {
    byte = static_cast<char>(random());
  }
  const SelectionContents image{{{"image/png", "image/png", 8, png}}};
  ASSERT_TRUE(other_app.write_contents(Selection::clipboard, image));
  EXPECT_EQ(contents_on(clipboard_), std::optional(image));
  EXPECT_EQ(text_on(clipboard_), std::optional<std::string>());

  std::string text(100'000, 'x');
  text += "é";
  ASSERT_TRUE(clipboard_.write_text(text));
  EXPECT_EQ(text_on(other_app), std::optional(text));
  const auto as_text = contents_on(other_app);
  ASSERT_TRUE(as_text);
  EXPECT_EQ(as_text->targets.front(), (SelectionTarget{"UTF8_STRING", "UTF8_STRING", 8, text}));

  ASSERT_TRUE(other_app.clear());
  EXPECT_EQ(text_on(clipboard_), std::optional<std::string>());
  EXPECT_EQ(contents_on(clipboard_), std::optional<SelectionContents>());
}

const std::vector<std::string> copied_files{
    "x-special/gnome-copied-files=copy\nfile:///home/user/report.odt",
    "text/uri-list=file:///home/user/report.odt\r\n", "UTF8_STRING=/home/user/report.odt"};

// Another program's copy, in every form it offered it (a file manager's files, a browser's rich
// text, an image too large for one transfer), is offered again in exactly those forms with the
// same bytes after a paste; of an image in several formats, one: PNG, else the first offered.
TEST_F(X11Text, PasteGivesBackEveryFormTheOwnerOffered) {
  struct Case {
    std::vector<std::string> targets;
    std::vector<std::string> not_kept;
  };
  const Case cases[] = {
      {copied_files, {}},
      {{"text/html=<b>bold</b> words", "UTF8_STRING=bold words", "text/plain=bold words"}, {}},
      {{"image/bmp=@700000", "text/html=<img src=\"a.png\">", "image/png=@1200000",
        "image/jpeg=@2000"},
       {"image/bmp", "image/jpeg"}},
      {{"text/uri-list=file:///home/user/a.tiff", "image/tiff=@3000", "image/bmp=@2000"},
       {"image/bmp"}},
  };
  auto app = start_field();
  std::string typed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.targets.front());
    auto owner = own_selection("CLIPBOARD", c.targets);
    auto text_io = io();
    text_io.snapshot_limits = {10'000ms, 10'000ms, 30'000ms};  // the contents are tested
    ASSERT_TRUE(text::paste_text(text_io, "pasted", true));
    EXPECT_TRUE(has_text(*app, typed += "pasted"));
    auto expected = lines_after(*owner, "OFFER");
    std::erase_if(expected, [&](const std::string& offer) {
      return std::ranges::any_of(c.not_kept,
                                 [&](const std::string& t) { return offer.starts_with(t + " "); });
    });
    EXPECT_EQ(read_by_another_program("CLIPBOARD"), expected);
  }
}

// Where the paste chord inserts PRIMARY (xterm, gVim), the text goes there as well, over the
// selection the user made: both selections are given back. Where it pastes the clipboard
// (Emacs), PRIMARY is never taken from its owner.
TEST_F(X11Text, PasteGivesBackPrimaryAndTheClipboard) {
  struct Case {
    const char* wm_class;
    bool primary_taken;
  };
  const Case cases[] = {{"XTerm", true}, {"Gvim", true}, {"Emacs", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wm_class);
    auto clipboard_owner = own_selection("CLIPBOARD", copied_files);
    auto primary_owner = own_selection(
        "PRIMARY", {"UTF8_STRING=selected in the terminal", "STRING=selected in the terminal"});
    auto app = start_field({"--class", c.wm_class});
    auto text_io = io();
    text_io.snapshot_limits = {10'000ms, 10'000ms, 30'000ms};
    ASSERT_TRUE(text::paste_text(text_io, "ls -l", true));
    EXPECT_TRUE(has_text(*app, "ls -l"));
    EXPECT_EQ(read_by_another_program("PRIMARY"), lines_after(*primary_owner, "OFFER"));
    EXPECT_EQ(read_by_another_program("CLIPBOARD"), lines_after(*clipboard_owner, "OFFER"));
    EXPECT_EQ(std::ranges::count(primary_owner->lines(), std::string("LOST")) > 0, c.primary_taken);
  }
}

// An owner that never answers is asked for its targets once and no more: the paste goes on
// within the short limit of that request and leaves its text, the capture leaves the clipboard
// empty (nothing could be kept).
TEST_F(X11Text, AnOwnerThatNeverAnswersIsAskedOnce) {
  struct Case {
    const char* label;
    const char* selection;
    bool capture;
    std::vector<std::string> field;
    std::optional<std::string> left;
  };
  const Case cases[] = {
      {"paste", "CLIPBOARD", false, {}, "pasted"},
      {"selection capture",
       "CLIPBOARD",
       true,
       {"--text", "one two", "--select", "4", "7"},
       std::nullopt},
      {"xterm paste, PRIMARY held", "PRIMARY", false, {"--class", "XTerm"}, "pasted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::StuckClipboardOwner stuck(c.selection);
    ASSERT_TRUE(stuck.owns());
    auto app = start_field(c.field);
    auto text_io = io();
    // Only the list of targets has a short limit: were the others its limit, the test would
    // wait for ever.
    const auto forever = std::chrono::hours(1);
    text_io.snapshot_limits = {250ms, forever, forever, forever};
    const auto started = std::chrono::steady_clock::now();
    if (c.capture) {
      const auto captured = text::capture_selection(text_io);
      ASSERT_TRUE(captured) << captured.error();
      EXPECT_EQ(*captured, std::optional<std::string>("two"));
    } else {
      ASSERT_TRUE(text::paste_text(text_io, "pasted", true));
      EXPECT_TRUE(has_text(*app, "pasted"));
    }
    const auto took = std::chrono::steady_clock::now() - started;
    RecordProperty(
        std::string(c.label) + " ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(stuck.requests(), std::vector<std::string>{"TARGETS"});
    const auto selection =
        std::string(c.selection) == "PRIMARY" ? Selection::primary : Selection::clipboard;
    EXPECT_EQ(text_on(clipboard_, selection), c.left);
  }
}

// What cannot be kept whole is not put back as a lesser copy (its text alone): the clipboard
// keeps the pasted text.
TEST_F(X11Text, WhatCannotBeKeptWholeIsNotReplacedByLess) {
  struct Case {
    const char* label;
    std::vector<std::string> owner_options;
    std::vector<std::string> targets;
  };
  const Case cases[] = {
      {"more than is kept", {}, {"text/uri-list=@300000", "UTF8_STRING=/home/user/a"}},
      {"an owner that stops answering midway",
       {"--stall", "text/uri-list"},
       {"UTF8_STRING=/home/user/a", "text/uri-list=file:///home/user/a"}},
  };
  X11Clipboard keeping_little(X11Clipboard::default_answer_limit, 100'000);
  auto app = start_field();
  std::string typed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto owner = own_selection("CLIPBOARD", c.targets, c.owner_options);
    auto text_io = io_with(keeping_little);
    ASSERT_TRUE(text::paste_text(text_io, "pasted", true));
    EXPECT_TRUE(has_text(*app, typed += "pasted"));
    EXPECT_EQ(text_on(clipboard_), std::optional<std::string>("pasted"));
  }
}

// A GTK image viewer's copy (the selection peer's own-image) of a picture of `width` by `height`,
// drawn like a photo or a screenshot; `picture` gets the peer's description of its pixels.
std::unique_ptr<Child> own_image(int width, int height, bool photo, std::string& picture) {
  std::vector<std::string> argv{BRISEL_SELECTION_PEER_APP, "own-image", "CLIPBOARD",
                                std::to_string(width), std::to_string(height)};
  if (photo) {
    argv.emplace_back("photo");
  }
  auto viewer = std::make_unique<Child>(argv);
  const auto described =
      viewer->wait_line([](const auto& l) { return l.starts_with("IMAGE "); }, 60'000ms);
  EXPECT_TRUE(described) << "the image viewer did not start";
  picture = described.value_or("");
  EXPECT_TRUE(viewer->wait_line([](const std::string& l) { return l == "OWNED"; }, 60'000ms));
  return viewer;
}

// What a child printed, a line each.
std::string printed(Child& child) {
  std::string text;
  for (const auto& line : child.lines()) text += line + "\n";
  return text;
}

// The image another GTK program finds on the clipboard now, described as the viewer describes
// it, or "NO IMAGE".
std::string image_read_by_another_program() {
  Child reader({BRISEL_SELECTION_PEER_APP, "read-image", "CLIPBOARD"});
  return reader
      .wait_line([](const auto& l) { return l.starts_with("IMAGE ") || l == "NO IMAGE"; }, 60'000ms)
      .value_or("no answer");
}

// The user copies while the paste reads the clipboard, before its text goes there: what they
// copied is read in place of what they copied before, and is what the clipboard holds after the
// paste. And while the viewer of a copied image makes it: the paste asks for the image and puts
// its text on the clipboard at once, so the copy comes after the text and stays. (A copy made
// in the moment before the paste chord is what the chord pastes.)
TEST_F(X11Text, PasteKeepsTheNewestCopyOfTheUser) {
  {
    SCOPED_TRACE("while the owner is read");
    auto owner =
        own_selection("CLIPBOARD", {"text/html=<b>copied before</b>", "UTF8_STRING=copied before"},
                      {"--copy-when-asked", "UTF8_STRING", "UTF8_STRING=copied during the paste"});
    auto app = start_field();
    auto text_io = io();
    ASSERT_TRUE(text::paste_text(text_io, "pasted", true));
    EXPECT_TRUE(has_text(*app, "pasted"));
    EXPECT_EQ(read_by_another_program("CLIPBOARD"), lines_after(*owner, "COPIED"));
  }
  {
    SCOPED_TRACE("while the image is made");
    std::string picture;
    auto viewer = own_image(4000, 3000, true, picture);
    auto app = start_field();
    auto text_io = io();
    auto pasting = std::async(std::launch::async,
                              [&text_io] { return text::paste_text(text_io, "pasted", true); });
    EXPECT_TRUE(viewer->wait_line([](const auto& l) { return l == "ASKED image/png"; }, 30'000ms));
    X11Clipboard user_app;
    ASSERT_TRUE(user_app.write_text("copied while the image was made"));
    EXPECT_TRUE(pasting.get());
    EXPECT_TRUE(app->wait_line([](const auto& l) { return l.starts_with("TEXT "); }))
        << "the field printed:\n"
        << printed(*app) << "the viewer printed:\n"
        << printed(*viewer);
    EXPECT_EQ(text_on(clipboard_), std::optional<std::string>("copied while the image was made"));
  }
}

// A second paste (the last dictation's, from its shortcut) while the first waits to put the
// user's copy back: the two take turns, so the second never reads the first one's text as what
// the user had, and the user's copy is on the clipboard after both.
TEST_F(X11Text, OverlappingPastesGiveBackTheUsersCopy) {
  X11Clipboard user_app;
  ASSERT_TRUE(user_app.write_text("the user's copy"));
  auto app = start_field();
  X11Keystrokes second_keys;
  text::TextIo second{clipboard_, second_keys, frontmost_, [] { return true; }, text::sleep_for};
  std::future<text::PasteResult> pasting_again;
  auto first = io();
  int waits = 0;
  first.sleep = [&](std::chrono::milliseconds duration) {
    // The second paste starts as the first begins its wait before the restore.
    if (++waits == 2) {
      pasting_again = std::async(std::launch::async, [&second] {
        return text::paste_text(second, "the last dictation", true);
      });
    }
    text::sleep_for(duration);
  };
  ASSERT_TRUE(text::paste_text(first, "this dictation", true));
  ASSERT_TRUE(pasting_again.valid());
  ASSERT_TRUE(pasting_again.get());
  EXPECT_TRUE(has_text(*app, "this dictationthe last dictation"));
  EXPECT_EQ(text_on(user_app), std::optional<std::string>("the user's copy"));
}

// An update restart hands the clipboard to the clipboard manager itself (its exec skips the
// clipboard's destructor). When it comes while a paste waits to put the user's copy back, it
// waits its turn: the manager keeps the user's copy, not the pasted text.
TEST_F(X11Text, AHandOverDuringAPasteGivesTheManagerTheUsersCopy) {
  Child manager({BRISEL_SELECTION_PEER_APP, "keep"});
  ASSERT_TRUE(manager.wait_line([](const auto& l) { return l == "MANAGING"; }));
  X11Clipboard user_app;
  ASSERT_TRUE(user_app.write_text("the user's copy"));
  auto app = start_field();
  auto text_io = io();
  std::future<std::expected<void, std::string>> handing;
  int waits = 0;
  text_io.sleep = [&](std::chrono::milliseconds duration) {
    // The hand-over starts as the paste begins its wait before the restore.
    if (++waits == 2) {
      handing = std::async(std::launch::async, [this] { return clipboard_.hand_to_manager(); });
    }
    text::sleep_for(duration);
  };
  ASSERT_TRUE(text::paste_text(text_io, "pasted", true));
  EXPECT_TRUE(has_text(*app, "pasted"));
  ASSERT_TRUE(handing.valid());
  const auto handed = handing.get();
  EXPECT_TRUE(handed) << handed.error();
  EXPECT_EQ(manager.wait_line([](const auto& l) { return l.starts_with("KEPT "); }),
            "KEPT the user's copy");
}

Selection selection_named(std::string_view name) {
  return name == "PRIMARY" ? Selection::primary : Selection::clipboard;
}

// Under a clipboard manager that takes every copy over, the pasted text is the manager's a moment
// after the paste put it there: that is still the paste's text, and the user's copy is what the
// clipboard holds afterwards, for a plain paste and for one into xterm, which goes through
// PRIMARY as well.
TEST_F(X11Text, APasteGivesTheCopyBackFromAManagerThatTakesEveryCopyOver) {
  struct Case {
    const char* wm_class;
    std::vector<const char*> selections;  // what the manager watches
  };
  const Case cases[] = {{"Brisel-text-field", {"CLIPBOARD"}}, {"XTerm", {"CLIPBOARD", "PRIMARY"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wm_class);
    std::vector<std::unique_ptr<Child>> managers;
    X11Clipboard user_app;
    for (const char* selection : c.selections) {
      managers.push_back(std::make_unique<Child>(
          std::vector<std::string>{BRISEL_SELECTION_PEER_APP, "take-over", selection}));
      ASSERT_TRUE(managers.back()->wait_line([](const auto& l) { return l == "WATCHING"; }));
      ASSERT_TRUE(selection_named(selection) == Selection::primary
                      ? user_app.write_primary_text("the user's copy")
                      : user_app.write_text("the user's copy"));
      ASSERT_TRUE(
          managers.back()->wait_line([](const auto& l) { return l == "TOOK the user's copy"; }));
    }
    auto app = start_field({"--class", c.wm_class});
    auto text_io = io();
    // The paste waits before its restore until each manager has taken the pasted text over.
    int waits = 0;
    text_io.sleep = [&](std::chrono::milliseconds duration) {
      if (++waits == 2) {
        for (auto& manager : managers) {
          EXPECT_TRUE(manager->wait_line([](const auto& l) { return l == "TOOK pasted"; }));
        }
      }
      text::sleep_for(duration);
    };
    ASSERT_TRUE(text::paste_text(text_io, "pasted", true));
    EXPECT_TRUE(has_text(*app, "pasted"));
    for (const char* selection : c.selections) {
      EXPECT_EQ(text_on(clipboard_, selection_named(selection)),
                std::optional<std::string>("the user's copy"))
          << selection;
    }
  }
}

// The snapshot's limits, stretched by how much longer than `expected` another program takes now
// to read what the clipboard holds: the limits are set for a desktop, and a machine busy with
// other work (a parallel test run) can take GTK several times as long to encode an image. How
// long a copied image holds up a paste is a benchmark's figure (bench/), not this test's.
text::SnapshotLimits limits_for_this_machine(std::chrono::steady_clock::duration expected,
                                             const std::function<void()>& read) {
  const auto began = std::chrono::steady_clock::now();
  read();
  const double slower =
      std::max(1.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - began) /
                        std::chrono::duration<double>(expected));
  const auto stretch = [slower](std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(limit.count() * slower));
  };
  const text::SnapshotLimits limits;
  return {.targets = stretch(limits.targets),
          .answer = stretch(limits.answer),
          .whole = stretch(limits.whole),
          .image = stretch(limits.image)};
}

// A photo of 24 megapixels copied in a GTK program, which takes GTK seconds to encode as PNG,
// survives a paste: afterwards another program finds the same picture.
TEST_F(X11Text, ACopiedPhotoSurvivesAPaste) {
  std::string picture;
  auto viewer = own_image(6000, 4000, true, picture);
  auto app = start_field();
  auto text_io = io();
  // Read once as the limits expect it to take (a program's start and a 24-megapixel encode).
  text_io.snapshot_limits = limits_for_this_machine(
      4s, [&picture] { ASSERT_EQ(image_read_by_another_program(), picture); });
  ASSERT_TRUE(text::paste_text(text_io, "pasted", true));
  EXPECT_TRUE(has_text(*app, "pasted"));
  EXPECT_EQ(image_read_by_another_program(), picture);
}

}  // namespace
}  // namespace brisel::platform::linux_x11
