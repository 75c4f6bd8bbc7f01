// The X11 clipboard against other clients of a real X server (Xvfb, started here): an owner
// that answers late or never, and a clipboard manager. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>

#include "support_code/xvfb_server.hpp"
// After GoogleTest: Xlib defines None, which GoogleTest uses as a name.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/x11_clipboard.hpp"

namespace brisel::platform::linux_x11 {
namespace {

using namespace std::chrono_literals;

// Another X client with a window of its own, handling its events on a thread of its own with
// `on_event` until it is destroyed.
class Peer {
 public:
  explicit Peer(std::function<void(Peer&, XEvent&)> on_event) : on_event_(std::move(on_event)) {
    display_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSync(display_, False);
  }
  ~Peer() {
    stop_ = true;
    thread_ = {};
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Takes `selection` and starts handling events.
  void own(const char* selection) {
    XSetSelectionOwner(display_, atom(selection), window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::jthread([this] { loop(); });
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  Display* display() { return display_; }
  Window window() const { return window_; }

  // Puts `text` into the requestor's property and tells it so.
  void answer(const XSelectionRequestEvent& request, const std::string& text) {
    XChangeProperty(display_, request.requestor, request.property, atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    notify(request, request.property);
  }
  void notify(const XSelectionRequestEvent& request, Atom property) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

 private:
  void loop() {
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        on_event_(*this, event);
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
  }

  std::function<void(Peer&, XEvent&)> on_event_;
  Display* display_ = nullptr;
  Window window_ = 0;
  std::atomic<bool> stop_ = false;
  std::jthread thread_;
};

// The owner's side of incremental (INCR) answers: each transfer begun with `start` sends the
// chunks that `next_chunk` gives, one each time the requestor deletes the last, and ends after an
// empty one. Runs on the peer's thread: `on_event` is called with each of its events.
class IncrementalAnswers {
 public:
  explicit IncrementalAnswers(std::function<std::string()> next_chunk)
      : next_chunk_(std::move(next_chunk)) {}

  // Announces an answer of `type` to `request` in chunks.
  void start(Peer& peer, const XSelectionRequestEvent& request, Atom type) {
    XSelectInput(peer.display(), request.requestor, PropertyChangeMask);
    const long announced = 1;
    XChangeProperty(peer.display(), request.requestor, request.property, peer.atom("INCR"), 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&announced), 1);
    transfers_[{request.requestor, request.property}] = type;
    peer.notify(request, request.property);
  }

  void on_event(Peer& peer, const XEvent& event) {
    if (event.type != PropertyNotify || event.xproperty.state != PropertyDelete) {
      return;
    }
    const auto found = transfers_.find({event.xproperty.window, event.xproperty.atom});
    if (found == transfers_.end()) {
      return;
    }
    const std::string chunk = next_chunk_();
    XChangeProperty(peer.display(), event.xproperty.window, event.xproperty.atom, found->second, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(chunk.data()),
                    static_cast<int>(chunk.size()));
    XFlush(peer.display());
    if (chunk.empty()) {
      transfers_.erase(found);
    }
  }

 private:
  std::function<std::string()> next_chunk_;
  std::map<std::pair<Window, Atom>, Atom> transfers_;
};

class X11ClipboardTest : public testing::Test {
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
  }

  static inline std::unique_ptr<test::XvfbServer> server_;
  static inline std::optional<std::string> previous_display_;
};

bool is_request_for(Peer& peer, const XEvent& event, const char* target) {
  return event.type == SelectionRequest && event.xselectionrequest.target == peer.atom(target);
}

void answer_targets(Peer& peer, const XSelectionRequestEvent& request) {
  const std::array<Atom, 2> targets{peer.atom("TARGETS"), peer.atom("UTF8_STRING")};
  XChangeProperty(peer.display(), request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(targets.data()),
                  static_cast<int>(targets.size()));
  peer.notify(request, request.property);
}

// The owner answers the first request for the text only when the second one comes: first the
// late answer with the old text, a moment later the answer to the second request.
TEST_F(X11ClipboardTest, ALateAnswerIsNotTakenForTheNextRequest) {
  std::optional<XSelectionRequestEvent> held;
  Peer owner([&held](Peer& peer, XEvent& event) {
    if (is_request_for(peer, event, "TARGETS")) {
      answer_targets(peer, event.xselectionrequest);
    } else if (is_request_for(peer, event, "UTF8_STRING")) {
      if (!held) {
        held = event.xselectionrequest;
        return;
      }
      peer.answer(*held, "stale");
      std::this_thread::sleep_for(200ms);
      peer.answer(event.xselectionrequest, "fresh");
    }
  });
  owner.own("CLIPBOARD");
  X11Clipboard clipboard(1000ms);
  EXPECT_FALSE(clipboard.read_text(Selection::clipboard))
      << "the first request is never answered in time";
  const auto second = clipboard.read_text(Selection::clipboard);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, std::optional<std::string>("fresh"));
}

// An owner that never answers, and a time limit far beyond the test's: closing the clipboard
// must end the call in flight instead of waiting out the limit.
TEST_F(X11ClipboardTest, ClosingFailsACallInFlight) {
  std::promise<void> asked;
  bool told = false;
  Peer silent([&](Peer&, XEvent& event) {
    if (event.type == SelectionRequest && !told) {
      told = true;
      asked.set_value();
    }
  });
  silent.own("CLIPBOARD");
  auto clipboard = std::make_unique<X11Clipboard>(std::chrono::hours(1));
  auto reading = std::async(std::launch::async,
                            [&clipboard] { return clipboard->read_text(Selection::clipboard); });
  asked.get_future().wait();
  clipboard.reset();
  EXPECT_FALSE(reading.get());
}

std::string atom_name(Peer& peer, Atom atom) {
  char* name = XGetAtomName(peer.display(), atom);
  std::string copy = name != nullptr ? name : "";
  XFree(name);
  return copy;
}

// An owner that never answers is asked for its targets and nothing more, whether its text or all
// its contents are read.
TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersIsAskedForItsTargetsOnly) {
  std::mutex mutex;
  std::vector<std::string> asked;
  Peer silent([&](Peer& peer, XEvent& event) {
    if (event.type == SelectionRequest) {
      std::lock_guard lock(mutex);
      asked.push_back(atom_name(peer, event.xselectionrequest.target));
    }
  });
  silent.own("CLIPBOARD");
  X11Clipboard clipboard(300ms);
  const auto limits = ReadLimits{300ms, 300ms, std::chrono::steady_clock::now() + 10s};
  EXPECT_FALSE(clipboard.read_text(Selection::clipboard));
  EXPECT_FALSE(clipboard.read_contents(Selection::clipboard, limits));
  std::this_thread::sleep_for(100ms);  // time for a request that should not come
  std::lock_guard lock(mutex);
  EXPECT_EQ(asked, (std::vector<std::string>{"TARGETS", "TARGETS"}));
}

// Reading every target of an owner asks for none that acts on the owner (DELETE would make it
// delete the user's selection) or names a server resource that dies with it, nor for an atom
// that does not exist, which must not throw the names of the others out of step either; a target
// it refuses is not kept; 32-bit data keeps its items. What was kept is offered again as it was.
TEST_F(X11ClipboardTest, KeepsTheContentTargetsAndNoOthers) {
  std::mutex mutex;
  std::vector<std::string> asked;
  const std::vector<long> numbers{7, -1, 1'000'000};
  Peer owner([&](Peer& peer, XEvent& event) {
    if (event.type != SelectionRequest) {
      return;
    }
    const auto& request = event.xselectionrequest;
    const auto target = atom_name(peer, request.target);
    {
      std::lock_guard lock(mutex);
      asked.push_back(target);
    }
    if (target == "TARGETS") {
      const Atom no_such_atom = 0x1FFFFFFF;
      std::vector<Atom> targets{peer.atom("TARGETS"), peer.atom("TIMESTAMP"), peer.atom("MULTIPLE"),
                                no_such_atom};
      for (const char* name : {"text/uri-list", "DELETE", "application/x-numbers",
                               "INSERT_SELECTION", "PIXMAP", "image/x-refused", "text/uri-list"}) {
        targets.push_back(peer.atom(name));
      }
      XChangeProperty(peer.display(), request.requestor, request.property, XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(targets.data()),
                      static_cast<int>(targets.size()));
      peer.notify(request, request.property);
    } else if (target == "text/uri-list") {
      const std::string uris = "file:///home/user/a\r\n";
      XChangeProperty(peer.display(), request.requestor, request.property, request.target, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(uris.data()),
                      static_cast<int>(uris.size()));
      peer.notify(request, request.property);
    } else if (target == "application/x-numbers") {
      XChangeProperty(peer.display(), request.requestor, request.property, XA_INTEGER, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(numbers.data()),
                      static_cast<int>(numbers.size()));
      peer.notify(request, request.property);
    } else {
      peer.notify(request, None);
    }
  });
  owner.own("CLIPBOARD");
  X11Clipboard keeper;
  const auto limits = ReadLimits{3000ms, 3000ms, std::chrono::steady_clock::now() + 10s};
  const auto kept = keeper.read_contents(Selection::clipboard, limits);
  ASSERT_TRUE(kept) << kept.error();
  std::string number_bytes(reinterpret_cast<const char*>(numbers.data()),
                           numbers.size() * sizeof(long));
  const SelectionContents expected{{
      {"text/uri-list", "text/uri-list", 8, "file:///home/user/a\r\n"},
      {"application/x-numbers", "INTEGER", 32, number_bytes},
  }};
  EXPECT_EQ(*kept, std::optional(expected));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked, (std::vector<std::string>{"TARGETS", "text/uri-list", "application/x-numbers",
                                               "image/x-refused"}));
  }

  ASSERT_TRUE(keeper.write_contents(Selection::clipboard, expected));
  X11Clipboard reader;
  const auto read_back = reader.read_contents(Selection::clipboard, limits);
  ASSERT_TRUE(read_back) << read_back.error();
  EXPECT_EQ(*read_back, std::optional(expected));
  EXPECT_FALSE(keeper.write_contents(Selection::clipboard, {{{"odd", "INTEGER", 32, "abc"}}}))
      << "32-bit data whose size is no whole number of items";
}

// An answer sent in chunks that holds nothing is kept with its type, and can be offered again.
TEST_F(X11ClipboardTest, KeepsAnEmptyIncrementalAnswer) {
  IncrementalAnswers chunks([] { return std::string(); });
  Peer owner([&](Peer& peer, XEvent& event) {
    chunks.on_event(peer, event);
    if (event.type != SelectionRequest) {
      return;
    }
    const auto& request = event.xselectionrequest;
    if (request.target == peer.atom("TARGETS")) {
      const std::array<Atom, 2> targets{peer.atom("text/x-empty"), peer.atom("UTF8_STRING")};
      XChangeProperty(peer.display(), request.requestor, request.property, XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(targets.data()),
                      static_cast<int>(targets.size()));
      peer.notify(request, request.property);
    } else if (request.target == peer.atom("text/x-empty")) {
      chunks.start(peer, request, request.target);
    } else {
      peer.answer(request, "words");
    }
  });
  owner.own("CLIPBOARD");
  X11Clipboard keeper;
  const auto kept = keeper.read_contents(Selection::clipboard,
                                         {3000ms, 3000ms, std::chrono::steady_clock::now() + 10s});
  ASSERT_TRUE(kept) << kept.error();
  const SelectionContents expected{
      {{"text/x-empty", "text/x-empty", 8, ""}, {"UTF8_STRING", "UTF8_STRING", 8, "words"}}};
  EXPECT_EQ(*kept, std::optional(expected));
  const auto written = keeper.write_contents(Selection::clipboard, expected);
  EXPECT_TRUE(written) << written.error();
}

// Reading the text of an owner whose answer in chunks never ends gives up, whether the chunks
// are large (it would fill the memory) or small and slow (it would hold the clipboard thread):
// one that never stops reading the text keeps every later paste waiting.
TEST_F(X11ClipboardTest, ReadingTextGivesUpOnAnAnswerThatNeverEnds) {
  struct Case {
    const char* label;
    std::size_t chunk;
    std::chrono::milliseconds pause;
    std::size_t total;  // sent before it ends after all, far more than is kept
  };
  const Case cases[] = {{"large chunks", 64 * 1024, 0ms, 2 << 20},
                        {"a byte at a time", 1, 20ms, 100'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Before the owner, so that the owner stops first and sends nothing to a window gone.
    X11Clipboard reader(200ms, 100'000);
    std::atomic<bool> stop = false;
    std::size_t sent = 0;
    IncrementalAnswers chunks([&] {
      std::this_thread::sleep_for(c.pause);
      if (stop || sent >= c.total) {
        return std::string();
      }
      sent += c.chunk;
      return std::string(c.chunk, 'x');
    });
    Peer owner([&](Peer& peer, XEvent& event) {
      chunks.on_event(peer, event);
      if (is_request_for(peer, event, "TARGETS")) {
        answer_targets(peer, event.xselectionrequest);
      } else if (is_request_for(peer, event, "UTF8_STRING")) {
        chunks.start(peer, event.xselectionrequest, peer.atom("UTF8_STRING"));
      }
    });
    owner.own("CLIPBOARD");
    auto reading = std::async(std::launch::async,
                              [&reader] { return reader.read_text(Selection::clipboard); });
    // Far beyond the read's own limits; then the owner ends, so that a read still running
    // returns whatever it gathered.
    const bool ended = reading.wait_for(10s) == std::future_status::ready;
    stop = true;
    const auto read = reading.get();
    EXPECT_TRUE(ended) << "the read did not give up";
    EXPECT_FALSE(read) << "text of " << (read && *read ? (*read)->size() : 0) << " bytes was read";
  }
}

// An owner that lists countless targets, none of which exists, is given up when the read's time
// is over, not after looking each of them up.
TEST_F(X11ClipboardTest, CountlessTargetsEndTheReadByItsDeadline) {
  std::vector<Atom> listed(300'000);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    listed[i] = 0x1000000 + i;
  }
  Peer owner([&](Peer& peer, XEvent& event) {
    if (is_request_for(peer, event, "TARGETS")) {
      const auto& request = event.xselectionrequest;
      XChangeProperty(peer.display(), request.requestor, request.property, XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(listed.data()),
                      static_cast<int>(listed.size()));
      peer.notify(request, request.property);
    }
  });
  owner.own("CLIPBOARD");
  X11Clipboard keeper;
  auto reading = std::async(std::launch::async, [&keeper] {
    return keeper.read_contents(Selection::clipboard,
                                {250ms, 250ms, std::chrono::steady_clock::now() + 1s});
  });
  EXPECT_EQ(reading.wait_for(10s), std::future_status::ready) << "the read went on";
  EXPECT_FALSE(reading.get());
}

// Another program takes the clipboard while its contents are read: what was read comes from two
// owners, which together never held it, so none of it is kept.
TEST_F(X11ClipboardTest, ContentsOfTwoOwnersAreNotKeptAsOne) {
  const auto answer_as = [](const char* who) {
    return [who](Peer& peer, XEvent& event) {
      if (is_request_for(peer, event, "TARGETS")) {
        const auto& request = event.xselectionrequest;
        const std::array<Atom, 2> targets{peer.atom("UTF8_STRING"), peer.atom("text/html")};
        XChangeProperty(peer.display(), request.requestor, request.property, XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(targets.data()),
                        static_cast<int>(targets.size()));
        peer.notify(request, request.property);
      } else if (event.type == SelectionRequest) {
        peer.answer(event.xselectionrequest, std::string("from ") + who);
      }
    };
  };
  Peer second(answer_as("the second"));
  std::atomic<bool> handed = false;
  const auto first_answer = answer_as("the first");
  Peer first([&](Peer& peer, XEvent& event) {
    first_answer(peer, event);
    // The user copies in the second program as soon as the first has given its text.
    if (is_request_for(peer, event, "UTF8_STRING") && !handed.exchange(true)) {
      second.own("CLIPBOARD");
    }
  });
  first.own("CLIPBOARD");
  X11Clipboard keeper;
  const auto kept = keeper.read_contents(Selection::clipboard,
                                         {3000ms, 3000ms, std::chrono::steady_clock::now() + 10s});
  EXPECT_FALSE(kept) << "kept: " << (kept && *kept ? (*kept)->targets.back().bytes : "nothing");
}

// Contents are put back only on a selection we took and nobody took after us: what the user
// copied after our text stays, whether or not word of it has reached our clipboard yet, and a
// selection we never took is left to its owner.
TEST_F(X11ClipboardTest, ARestoreLeavesWhatAnotherProgramTookAfterUs) {
  const SelectionContents kept{{{"text/html", "text/html", 8, "<b>copied before</b>"}}};
  const auto limits = ReadLimits{3000ms, 3000ms, std::chrono::steady_clock::now() + 10s};
  X11Clipboard ours;
  X11Clipboard reader;
  EXPECT_FALSE(ours.restore_contents(Selection::primary, kept)) << "never taken";
  ASSERT_TRUE(ours.write_text("pasted"));
  ASSERT_TRUE(ours.restore_contents(Selection::clipboard, kept));
  const auto read = reader.read_contents(Selection::clipboard, limits);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, std::optional(kept));

  ASSERT_TRUE(ours.write_text("pasted again"));
  Peer user_app([](Peer&, XEvent&) {});
  user_app.own("CLIPBOARD");
  EXPECT_FALSE(ours.restore_contents(Selection::clipboard, kept));
  EXPECT_EQ(XGetSelectionOwner(user_app.display(), user_app.atom("CLIPBOARD")), user_app.window());
}

// A program that takes the clipboard with the very time we took it at (the same millisecond):
// the server accepts both takes, so a restore must look who holds it.
TEST_F(X11ClipboardTest, ARestoreLeavesACopyMadeInTheSameMillisecond) {
  const SelectionContents kept{{{"text/html", "text/html", 8, "<b>copied before</b>"}}};
  X11Clipboard ours;
  ASSERT_TRUE(ours.write_text("pasted"));
  Peer user_app([](Peer&, XEvent&) {});
  Display* d = user_app.display();
  const Atom clipboard = user_app.atom("CLIPBOARD");
  const Atom property = user_app.atom("OURS_SINCE");
  XConvertSelection(d, clipboard, user_app.atom("TIMESTAMP"), property, user_app.window(),
                    CurrentTime);
  XEvent notify{};
  XIfEvent(
      d, &notify, [](Display*, XEvent* e, XPointer) { return Bool(e->type == SelectionNotify); },
      nullptr);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, user_app.window(), property, 0, 1, True, AnyPropertyType, &type, &format,
                     &items, &after, &data);
  ASSERT_EQ(items, 1U) << "no TIMESTAMP";
  const auto since = static_cast<Time>(*reinterpret_cast<long*>(data));
  XFree(data);
  XSetSelectionOwner(d, clipboard, user_app.window(), since);
  ASSERT_EQ(XGetSelectionOwner(d, clipboard), user_app.window());

  EXPECT_FALSE(ours.restore_contents(Selection::clipboard, kept));
  EXPECT_EQ(XGetSelectionOwner(d, clipboard), user_app.window());
}

// A clipboard manager that copies the text on SAVE_TARGETS and then owns the clipboard itself;
// `saved` gets the text it copied.
std::unique_ptr<Peer> clipboard_manager(std::promise<std::string>& saved) {
  auto save = std::make_shared<std::optional<XSelectionRequestEvent>>();
  auto recorded = std::make_shared<bool>(false);
  auto manager = std::make_unique<Peer>([&saved, save, recorded](Peer& peer, XEvent& event) {
    if (is_request_for(peer, event, "SAVE_TARGETS")) {
      *save = event.xselectionrequest;
      XConvertSelection(peer.display(), peer.atom("CLIPBOARD"), peer.atom("UTF8_STRING"),
                        peer.atom("SAVED"), peer.window(), (*save)->time);
      XFlush(peer.display());
    } else if (event.type == SelectionNotify && *save &&
               event.xselection.target == peer.atom("UTF8_STRING")) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(peer.display(), peer.window(), peer.atom("SAVED"), 0, 1 << 20, True,
                         AnyPropertyType, &type, &format, &items, &after, &data);
      // Only the first hand-over is recorded: a clipboard handed over on request is handed
      // over again when it is destroyed.
      if (!*recorded) {
        *recorded = true;
        saved.set_value(data != nullptr ? std::string(reinterpret_cast<char*>(data), items) : "");
      }
      XFree(data);
      peer.notify(**save, (*save)->property);
    }
  });
  manager->own("CLIPBOARD_MANAGER");
  return manager;
}

// The clipboard we hold goes to the manager when the clipboard is destroyed, and on request
// while it lives, as before an exec that skips the destructor.
TEST_F(X11ClipboardTest, HandsTheClipboardToTheManager) {
  for (const bool on_request : {false, true}) {
    SCOPED_TRACE(on_request ? "on request" : "on exit");
    std::promise<std::string> saved;
    const auto manager = clipboard_manager(saved);
    auto kept = saved.get_future();
    {
      X11Clipboard clipboard;
      ASSERT_TRUE(clipboard.write_text("the user's own text"));
      if (on_request) {
        const auto handed = clipboard.hand_to_manager();
        ASSERT_TRUE(handed) << handed.error();
        ASSERT_EQ(kept.wait_for(0s), std::future_status::ready) << "the manager was not asked";
      }
    }
    ASSERT_EQ(kept.wait_for(0s), std::future_status::ready) << "the manager was not asked";
    EXPECT_EQ(kept.get(), "the user's own text");
  }
}

}  // namespace
}  // namespace brisel::platform::linux_x11
