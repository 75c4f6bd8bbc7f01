// The X11 clipboard against other clients of a real X server (Xvfb, started here): an owner
// that answers late or never, and a clipboard manager. Skipped when Xvfb is not installed.
#include <gtest/gtest.h>

#include "support_code/xvfb_server.hpp"
// After GoogleTest: Xlib defines None, which GoogleTest uses as a name.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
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
// its contents are read, or they are read for a swap: within the short limit of the list of
// targets, since the limits of content answers and of the whole read are far beyond the test's
// own time.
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
  const auto forever = std::chrono::hours(1);
  const auto limits =
      ReadLimits{300ms, forever, std::chrono::steady_clock::now() + forever, forever};
  EXPECT_FALSE(clipboard.read_text(Selection::clipboard));
  EXPECT_FALSE(clipboard.read_contents(Selection::clipboard, limits));
  const auto swapped = clipboard.swap_text(Selection::clipboard, "pasted", limits);
  ASSERT_TRUE(swapped) << "the text goes in all the same";
  EXPECT_FALSE(swapped->get()) << "nothing was kept";
  std::this_thread::sleep_for(100ms);  // time for a request that should not come
  std::lock_guard lock(mutex);
  EXPECT_EQ(asked, (std::vector<std::string>{"TARGETS", "TARGETS", "TARGETS"}));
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
  EXPECT_TRUE(written) << written.error().detail;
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

// Offers UTF8_STRING and text/html, answering each with `text()`.
void answer_text_and_html(Peer& peer, XEvent& event, const std::function<std::string()>& text) {
  if (is_request_for(peer, event, "TARGETS")) {
    const auto& request = event.xselectionrequest;
    const std::array<Atom, 2> targets{peer.atom("UTF8_STRING"), peer.atom("text/html")};
    XChangeProperty(peer.display(), request.requestor, request.property, XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(targets.data()),
                    static_cast<int>(targets.size()));
    peer.notify(request, request.property);
  } else if (event.type == SelectionRequest) {
    peer.answer(event.xselectionrequest, text());
  }
}

// The user copies while the contents are read, as soon as the first owner has given its text:
// in another program, or anew in the same one (with the same window, as GTK programs do). What
// was read so far is of neither copy alone; the newer copy is read in its place, whole, for a
// plain read as for a swap, which then takes the clipboard from the newer owner.
TEST_F(X11ClipboardTest, ACopyMadeWhileTheContentsAreReadIsReadInTheirPlace) {
  enum class Copy : std::uint8_t { in_another_program, anew_in_the_same };
  const SelectionContents newer{
      {{"UTF8_STRING", "UTF8_STRING", 8, "newer"}, {"text/html", "UTF8_STRING", 8, "newer"}}};
  for (const bool swap : {false, true}) {
    for (const auto copy : {Copy::in_another_program, Copy::anew_in_the_same}) {
      SCOPED_TRACE(std::string(swap ? "swap, " : "read, ") +
                   (copy == Copy::in_another_program ? "another program" : "the same program"));
      Peer second([](Peer& peer, XEvent& event) {
        answer_text_and_html(peer, event, [] { return "newer"; });
      });
      std::atomic<bool> copied = false;
      Peer first([&](Peer& peer, XEvent& event) {
        const bool now = is_request_for(peer, event, "UTF8_STRING") && !copied.exchange(true);
        answer_text_and_html(peer, event, [&] { return copied && !now ? "newer" : "older"; });
        if (now && copy == Copy::in_another_program) {
          second.own("CLIPBOARD");
        } else if (now) {
          XSetSelectionOwner(peer.display(), peer.atom("CLIPBOARD"), peer.window(), CurrentTime);
          XFlush(peer.display());
        }
      });
      first.own("CLIPBOARD");
      X11Clipboard keeper;
      const auto limits = ReadLimits{3000ms, 3000ms, std::chrono::steady_clock::now() + 10s};
      if (!swap) {
        const auto kept = keeper.read_contents(Selection::clipboard, limits);
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(*kept, std::optional(newer));
        continue;
      }
      const auto swapped = keeper.swap_text(Selection::clipboard, "pasted", limits);
      ASSERT_TRUE(swapped) << swapped.error().detail;
      const auto& kept = swapped->get();
      ASSERT_TRUE(kept) << kept.error();
      EXPECT_EQ(*kept, std::optional(newer));
      X11Clipboard reader;
      const auto now = reader.read_text(Selection::clipboard);
      ASSERT_TRUE(now) << now.error();
      EXPECT_EQ(*now, std::optional<std::string>("pasted"));
    }
  }
}

// Pastes over the clipboard with limits far beyond the test's own time: only an answer (or the
// end of its owner) ends the snapshot.
std::expected<HeldBefore, ClipboardError> swap_without_limits(X11Clipboard& ours) {
  const auto forever = std::chrono::hours(1);
  return ours.swap_text(
      Selection::clipboard, "pasted",
      ReadLimits{forever, forever, std::chrono::steady_clock::now() + forever, forever});
}

// An image is made by its owner on request, which takes long for a large one: the swap asks for
// it and takes the clipboard for the text at once, and the owner, which got the request while it
// held the clipboard, answers it after it learnt it lost it. The snapshot has it in its place
// among the targets. (Here the answer comes only after the owner lost the clipboard, and the
// read's limits are far beyond the test's time.)
TEST_F(X11ClipboardTest, ASwapTakesTheClipboardWhileTheImageIsMade) {
  std::optional<XSelectionRequestEvent> image_request;
  const std::string png = "\x89PNG\r\n made on request";
  Peer viewer([&](Peer& peer, XEvent& event) {
    const auto& request = event.xselectionrequest;
    if (is_request_for(peer, event, "TARGETS")) {
      const std::array<Atom, 2> targets{peer.atom("text/html"), peer.atom("image/png")};
      XChangeProperty(peer.display(), request.requestor, request.property, XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(targets.data()),
                      static_cast<int>(targets.size()));
      peer.notify(request, request.property);
    } else if (is_request_for(peer, event, "text/html")) {
      peer.answer(request, "<img src=\"photo.png\">");
    } else if (is_request_for(peer, event, "image/png")) {
      image_request = request;
    } else if (event.type == SelectionClear && image_request) {
      XChangeProperty(peer.display(), image_request->requestor, image_request->property,
                      peer.atom("image/png"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(png.data()),
                      static_cast<int>(png.size()));
      peer.notify(*image_request, image_request->property);
    }
  });
  viewer.own("CLIPBOARD");
  X11Clipboard ours;
  const auto swapped = swap_without_limits(ours);
  ASSERT_TRUE(swapped) << swapped.error().detail;
  const auto& kept = swapped->get();
  ASSERT_TRUE(kept) << kept.error();
  const SelectionContents expected{{{"text/html", "UTF8_STRING", 8, "<img src=\"photo.png\">"},
                                    {"image/png", "image/png", 8, png}}};
  EXPECT_EQ(*kept, std::optional(expected));
}

// A paste into xterm swaps the clipboard, then PRIMARY. The image of the clipboard, still on its
// way from its owner, holds up neither that swap nor any other call: here the owner makes the
// image only once it has lost PRIMARY too, so a PRIMARY swap that waited for the image would
// find it never came. Each snapshot gets what its owner held.
TEST_F(X11ClipboardTest, AnImageOnItsWayHoldsUpNoOtherCall) {
  std::optional<XSelectionRequestEvent> image_request;
  const std::string png = "\x89PNG\r\n made on request";
  Peer owner([&](Peer& peer, XEvent& event) {
    const auto& request = event.xselectionrequest;
    if (is_request_for(peer, event, "TARGETS") && request.selection == XA_PRIMARY) {
      answer_targets(peer, request);
    } else if (is_request_for(peer, event, "TARGETS")) {
      const Atom image = peer.atom("image/png");
      XChangeProperty(peer.display(), request.requestor, request.property, XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&image), 1);
      peer.notify(request, request.property);
    } else if (is_request_for(peer, event, "UTF8_STRING")) {
      peer.answer(request, "selected in the terminal");
    } else if (is_request_for(peer, event, "image/png")) {
      image_request = request;
    } else if (event.type == SelectionClear && event.xselectionclear.selection == XA_PRIMARY &&
               image_request) {
      XChangeProperty(peer.display(), image_request->requestor, image_request->property,
                      peer.atom("image/png"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(png.data()),
                      static_cast<int>(png.size()));
      peer.notify(*image_request, image_request->property);
    }
  });
  XSetSelectionOwner(owner.display(), XA_PRIMARY, owner.window(), CurrentTime);
  owner.own("CLIPBOARD");
  X11Clipboard ours;
  const auto limits = ReadLimits{3000ms, 3000ms, std::chrono::steady_clock::now() + 20s, 5000ms};
  const auto clipboard = ours.swap_text(Selection::clipboard, "pasted", limits);
  ASSERT_TRUE(clipboard) << clipboard.error().detail;
  const auto primary = ours.swap_text(Selection::primary, "pasted", limits);
  ASSERT_TRUE(primary) << primary.error().detail;
  const auto& selected = primary->get();
  ASSERT_TRUE(selected) << selected.error();
  EXPECT_EQ(*selected, std::optional(SelectionContents{
                           {{"UTF8_STRING", "UTF8_STRING", 8, "selected in the terminal"}}}));
  const auto& copied = clipboard->get();
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(*copied, std::optional(SelectionContents{{{"image/png", "image/png", 8, png}}}));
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

// A clipboard manager that takes the clipboard over after every copy, with its text (so that
// the copy outlives the program that made it): it reads the text of each new owner and takes
// the clipboard with it. Counts its take-overs.
class TakingOverManager {
 public:
  TakingOverManager() : peer_([this](Peer& peer, XEvent& event) { on_event(peer, event); }) {
    Display* d = peer_.display();
    reader_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    int error_base = 0;
    XFixesQueryExtension(d, &changed_hands_, &error_base);
    changed_hands_ += XFixesSelectionNotify;
    XFixesSelectSelectionInput(d, reader_, peer_.atom("CLIPBOARD"),
                               XFixesSetSelectionOwnerNotifyMask);
    peer_.own("PARLWISE_TEST_MANAGER");
  }

  // Waits until it has taken the clipboard over `count` times in all.
  bool wait_for_take_overs(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return take_overs_ >= count; });
  }

 private:
  void on_event(Peer& peer, const XEvent& event) {
    Display* d = peer.display();
    if (event.type == changed_hands_) {
      const auto& change = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      if (change.owner != None && change.owner != peer.window()) {
        XConvertSelection(d, peer.atom("CLIPBOARD"), peer.atom("UTF8_STRING"), peer.atom("READ"),
                          reader_, CurrentTime);
        XFlush(d);
      }
    } else if (event.type == SelectionNotify && event.xselection.requestor == reader_) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(d, reader_, peer.atom("READ"), 0, 1 << 20, True, AnyPropertyType, &type,
                         &format, &items, &after, &data);
      std::lock_guard lock(mutex_);
      text_ = data != nullptr ? std::string(reinterpret_cast<char*>(data), items) : "";
      XFree(data);
      XSetSelectionOwner(d, peer.atom("CLIPBOARD"), peer.window(), CurrentTime);
      // A take-over counts once the server has made it: a restore that looks who owns the
      // clipboard right after must see the manager, not a take still on its way.
      XSync(d, False);
      ++take_overs_;
      changed_.notify_all();
    } else if (is_request_for(peer, event, "TARGETS")) {
      answer_targets(peer, event.xselectionrequest);
    } else if (event.type == SelectionRequest) {
      std::lock_guard lock(mutex_);
      peer.answer(event.xselectionrequest, text_);
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  int take_overs_ = 0;
  int changed_hands_ = 0;
  Window reader_ = 0;
  Peer peer_;  // last: its thread stops first
};

// Under a clipboard manager that takes every copy over, the pasted text is the manager's a moment
// after the swap: that is still our text, and the user's copy is put back over it. A copy the
// user makes after the paste, which the manager takes over as well, stays.
TEST_F(X11ClipboardTest, ARestoreTakesOurTextBackFromAManagerThatTookItOver) {
  TakingOverManager manager;
  X11Clipboard user_app;
  X11Clipboard ours;
  X11Clipboard reader;
  const auto text_now = [&reader] {
    const auto text = reader.read_text(Selection::clipboard);
    return text ? text->value_or("<nothing>") : "<error: " + text.error() + ">";
  };
  ASSERT_TRUE(user_app.write_text("the user's copy"));
  ASSERT_TRUE(manager.wait_for_take_overs(1));
  const auto limits = ReadLimits{3000ms, 3000ms, std::chrono::steady_clock::now() + 10s};
  const auto swapped = ours.swap_text(Selection::clipboard, "pasted", limits);
  ASSERT_TRUE(swapped) << swapped.error().detail;
  const auto& kept = swapped->get();
  ASSERT_TRUE(kept && *kept);
  ASSERT_TRUE(manager.wait_for_take_overs(2)) << "the manager did not take the pasted text";
  const auto restored = ours.restore_contents(Selection::clipboard, **kept);
  EXPECT_TRUE(restored) << restored.error().detail;
  ASSERT_TRUE(manager.wait_for_take_overs(3));
  EXPECT_EQ(text_now(), "the user's copy");

  const auto again = ours.swap_text(Selection::clipboard, "pasted again", limits);
  ASSERT_TRUE(again) << again.error().detail;
  ASSERT_TRUE(manager.wait_for_take_overs(4));
  ASSERT_TRUE(user_app.write_text("copied after the paste"));
  ASSERT_TRUE(manager.wait_for_take_overs(5));
  EXPECT_FALSE(ours.restore_contents(Selection::clipboard, **kept));
  EXPECT_EQ(text_now(), "copied after the paste");
}

// How a clipboard manager keeps the clipboard of a program that quits.
enum class Keeping : std::uint8_t {
  on_request,       // copies the targets SAVE_TARGETS names, then answers it
  never_answering,  // copies them, and never answers
  on_every_change,  // copies every target whenever the clipboard changes hands, and ignores
                    // SAVE_TARGETS
  all_at_once,      // copies the targets SAVE_TARGETS names in one MULTIPLE request, then
                    // answers it (refusing it when the request is refused), as the clipboard
                    // managers of the desktops' settings daemons do
  refusing,         // refuses SAVE_TARGETS at once and copies nothing
};

// A clipboard manager that owns CLIPBOARD_MANAGER with one window and copies with another (as a
// GTK program's clipboard does). `saved` gets the text of its first copy, `copied` is set each
// time it has copied every target it meant to.
class ClipboardManager {
 public:
  ClipboardManager(Keeping keeping, std::promise<std::string>& saved, std::promise<void>& copied)
      : keeping_(keeping),
        saved_(saved),
        copied_(copied),
        peer_([this](Peer& peer, XEvent& event) { on_event(peer, event); }) {
    Display* d = peer_.display();
    copier_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    int error_base = 0;
    int major = 1;
    int minor = 0;
    if (XFixesQueryExtension(d, &changed_hands_, &error_base) != False &&
        XFixesQueryVersion(d, &major, &minor) != 0) {
      changed_hands_ += XFixesSelectionNotify;
      XFixesSelectSelectionInput(d, copier_, peer_.atom("CLIPBOARD"),
                                 XFixesSetSelectionOwnerNotifyMask);
    }
    peer_.own("CLIPBOARD_MANAGER");
  }

  // What it was told and asked for, for a failure's message.
  std::string seen() const {
    std::lock_guard lock(seen_mutex_);
    return seen_;
  }

 private:
  void note(const std::string& what) {
    std::lock_guard lock(seen_mutex_);
    seen_ += what + "; ";
  }

  void on_event(Peer& peer, const XEvent& event) {
    if (event.type == changed_hands_) {
      const auto& change = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      note("owner " + std::to_string(change.owner));
    } else if (event.type == SelectionNotify) {
      note("answer " + std::to_string(event.xselection.target) + " in " +
           std::to_string(event.xselection.property));
    } else if (event.type == SelectionRequest) {
      note("asked " + std::to_string(event.xselectionrequest.target));
    }
    if (is_request_for(peer, event, "SAVE_TARGETS") && keeping_ == Keeping::refusing) {
      peer.notify(event.xselectionrequest, None);
    } else if (is_request_for(peer, event, "SAVE_TARGETS") && keeping_ == Keeping::all_at_once) {
      save_ = event.xselectionrequest;
      copy_all(peer, atoms_in(save_->requestor, save_->property, False));
    } else if (event.type == SelectionNotify && event.xselection.requestor == copier_ &&
               event.xselection.target == peer.atom("MULTIPLE")) {
      took_all(peer, event.xselection.property);
    } else if (is_request_for(peer, event, "SAVE_TARGETS") &&
               keeping_ != Keeping::on_every_change) {
      save_ = event.xselectionrequest;
      pending_ = atoms_in(save_->requestor, save_->property, False);
      copy_next(peer);
    } else if (event.type == changed_hands_ && keeping_ == Keeping::on_every_change &&
               reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).owner != None) {
      pending_ = {peer.atom("TARGETS")};
      copy_next(peer);
    } else if (event.type == SelectionNotify && event.xselection.requestor == copier_) {
      took(peer, event.xselection.target);
    }
  }

  // The atoms in a property of `window`.
  std::deque<Atom> atoms_in(Window window, Atom property, Bool remove) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(peer_.display(), window, property, 0, 1 << 16, remove, XA_ATOM, &type,
                       &format, &items, &after, &data);
    std::deque<Atom> atoms;
    for (unsigned long i = 0; i < items; ++i) {
      atoms.push_back(reinterpret_cast<const Atom*>(data)[i]);
    }
    XFree(data);
    return atoms;
  }

  void copy_next(Peer& peer) {
    if (!pending_.empty()) {
      note("asking " + std::to_string(pending_.front()));
      XConvertSelection(peer.display(), peer.atom("CLIPBOARD"), pending_.front(),
                        peer.atom("SAVED"), copier_, CurrentTime);
      XFlush(peer.display());
      return;
    }
    if (!copied_all_) {
      copied_all_ = true;
      copied_.set_value();
    }
    if (save_ && keeping_ == Keeping::on_request) {
      // As a manager must: the program may have quit once its clipboard was copied.
      const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
      peer.notify(*save_, save_->property);
      XSync(peer.display(), False);
      XSetErrorHandler(previous);
    }
  }

  // Asks for every target at once, each into a property of its own name.
  void copy_all(Peer& peer, const std::deque<Atom>& targets) {
    std::vector<Atom> pairs;
    for (const Atom target : targets) {
      pairs.push_back(target);
      pairs.push_back(target);
    }
    all_ = targets;
    XChangeProperty(peer.display(), copier_, peer.atom("MULTIPLE"), peer.atom("ATOM_PAIR"), 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
    XConvertSelection(peer.display(), peer.atom("CLIPBOARD"), peer.atom("MULTIPLE"),
                      peer.atom("MULTIPLE"), copier_, CurrentTime);
    XFlush(peer.display());
  }

  void took_all(Peer& peer, Atom property) {
    const bool refused = property == None;
    for (const Atom target : all_) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(peer.display(), copier_, target, 0, 1 << 20, True, AnyPropertyType, &type,
                         &format, &items, &after, &data);
      if (!refused && target == peer.atom("UTF8_STRING") && !saved_text_) {
        saved_text_ = true;
        saved_.set_value(data != nullptr ? std::string(reinterpret_cast<char*>(data), items) : "");
      }
      XFree(data);
    }
    copied_all_ = true;
    copied_.set_value();
    // The program may have quit once its clipboard was copied.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    peer.notify(*save_, refused ? None : save_->property);
    XSync(peer.display(), False);
    XSetErrorHandler(previous);
  }

  void took(Peer& peer, Atom target) {
    pending_.pop_front();
    if (target == peer.atom("TARGETS")) {
      for (const Atom offered : atoms_in(copier_, peer.atom("SAVED"), True)) {
        if (offered != peer.atom("TARGETS") && offered != peer.atom("MULTIPLE")) {
          pending_.push_back(offered);
        }
      }
    } else {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(peer.display(), copier_, peer.atom("SAVED"), 0, 1 << 20, True,
                         AnyPropertyType, &type, &format, &items, &after, &data);
      if (target == peer.atom("UTF8_STRING") && !saved_text_) {
        saved_text_ = true;
        saved_.set_value(data != nullptr ? std::string(reinterpret_cast<char*>(data), items) : "");
      }
      XFree(data);
    }
    copy_next(peer);
  }

  Keeping keeping_;
  std::promise<std::string>& saved_;
  std::promise<void>& copied_;
  int changed_hands_ = -1;
  Window copier_ = 0;
  std::optional<XSelectionRequestEvent> save_;
  std::deque<Atom> pending_;
  std::deque<Atom> all_;
  bool saved_text_ = false;
  bool copied_all_ = false;
  mutable std::mutex seen_mutex_;
  std::string seen_;
  Peer peer_;  // last: its thread stops first
};

// The clipboard we hold goes to the manager when the clipboard is destroyed, and on request
// while it lives, as before an exec that skips the destructor; the hand-over ends once the
// manager has copied it, whether it answers or not: its answer limit is far beyond the test's
// time.
TEST_F(X11ClipboardTest, HandsTheClipboardToTheManager) {
  for (const auto keeping : {Keeping::on_request, Keeping::never_answering,
                             Keeping::on_every_change, Keeping::all_at_once}) {
    for (const bool on_request : {false, true}) {
      SCOPED_TRACE(std::string(on_request ? "on request, " : "on exit, ") +
                   std::to_string(static_cast<int>(keeping)));
      std::promise<std::string> saved;
      std::promise<void> copied;
      auto kept = saved.get_future();
      auto copied_all = copied.get_future();
      const ClipboardManager manager(keeping, saved, copied);
      // A manager that copies all at once has the copy in its own window's properties once we
      // answered, and reads them from there a moment later; the others have read it by then.
      const auto read_after = keeping == Keeping::all_at_once ? 10s : 0s;
      {
        X11Clipboard clipboard(std::chrono::hours(1));
        ASSERT_TRUE(clipboard.write_text("the user's own text"));
        // It copied when we took the clipboard; if not, the hand-over would wait for a copy
        // that never comes.
        if (keeping == Keeping::on_every_change &&
            copied_all.wait_for(60s) != std::future_status::ready) {
          const std::string seen = manager.seen();
          ASSERT_TRUE(clipboard.clear());
          FAIL() << "the manager did not copy the clipboard when we took it; it saw: " << seen;
        }
        if (on_request) {
          const auto handed = clipboard.hand_to_manager();
          ASSERT_TRUE(handed) << handed.error();
          ASSERT_EQ(kept.wait_for(read_after), std::future_status::ready)
              << "the manager has no copy";
        }
      }
      ASSERT_EQ(kept.wait_for(read_after), std::future_status::ready) << "the manager has no copy";
      EXPECT_EQ(kept.get(), "the user's own text");
    }
  }
}

// A manager that refuses to keep the clipboard has kept nothing: the hand-over says so, rather
// than report a copy, as soon as the refusal comes (the answer limit is far beyond the test's
// time).
TEST_F(X11ClipboardTest, AManagerThatRefusesTheClipboardIsReportedAsSuch) {
  std::promise<std::string> saved;
  std::promise<void> copied;
  const ClipboardManager manager(Keeping::refusing, saved, copied);
  X11Clipboard clipboard(std::chrono::hours(1));
  ASSERT_TRUE(clipboard.write_text("the user's own text"));
  const auto handed = clipboard.hand_to_manager();
  ASSERT_FALSE(handed) << "reported as kept";
  EXPECT_EQ(handed.error(), "the clipboard manager refused to keep the clipboard");
}

// A request for several targets at once (MULTIPLE) names its pairs of a target and a property in
// a property of the requestor, which another program may fill with anything: pairs are answered,
// what holds no pairs is refused, and an empty list is answered with nothing. The clipboard
// serves on after each.
TEST_F(X11ClipboardTest, AnswersARequestForSeveralTargetsOfAnyShape) {
  X11Clipboard ours;
  ASSERT_TRUE(ours.write_text("held"));
  Display* d = XOpenDisplay(nullptr);
  const Window requestor = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
  const Atom named = atom("PARLWISE_TEST_PAIRS");
  const Atom text = atom("PARLWISE_TEST_TEXT");
  const auto utf8 = static_cast<long>(atom("UTF8_STRING"));
  struct Case {
    const char* name;
    Atom type;
    std::vector<long> items;
    bool answered;
    std::string text;  // what the pairs bring into `text`
  };
  const Case cases[] = {
      {"a pair", atom("ATOM_PAIR"), {utf8, static_cast<long>(text)}, true, "held"},
      {"no pairs", atom("ATOM_PAIR"), {}, true, ""},
      {"half a pair", atom("ATOM_PAIR"), {utf8, static_cast<long>(text), utf8}, false, ""},
      {"atoms, not pairs", XA_ATOM, {utf8, static_cast<long>(text)}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XDeleteProperty(d, requestor, text);
    XChangeProperty(d, requestor, named, c.type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(c.items.data()),
                    static_cast<int>(c.items.size()));
    XConvertSelection(d, atom("CLIPBOARD"), atom("MULTIPLE"), named, requestor, CurrentTime);
    XEvent answer{};
    do {
      XNextEvent(d, &answer);
    } while (answer.type != SelectionNotify);
    EXPECT_EQ(answer.xselection.property, c.answered ? named : None);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, requestor, text, 0, 1024, True, AnyPropertyType, &type, &format, &items,
                       &after, &data);
    EXPECT_EQ(data != nullptr ? std::string(reinterpret_cast<char*>(data), items) : "", c.text);
    XFree(data);
  }
  XCloseDisplay(d);
}

// Answers a request for TARGETS: the owner offers an image only.
void offer_an_image(Peer& peer, const XSelectionRequestEvent& request) {
  const Atom image = peer.atom("image/png");
  XChangeProperty(peer.display(), request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&image), 1);
  peer.notify(request, request.property);
}

// An owner that makes its image on request, answering at once; it holds the clipboard until it
// is destroyed or another program takes it.
class ImageOwner {
 public:
  ImageOwner()
      : peer_([](Peer& peer, XEvent& event) {
          const auto& request = event.xselectionrequest;
          if (is_request_for(peer, event, "TARGETS")) {
            offer_an_image(peer, request);
          } else if (is_request_for(peer, event, "image/png")) {
            const std::string png = "\x89PNG\r\n made on request";
            XChangeProperty(peer.display(), request.requestor, request.property,
                            peer.atom("image/png"), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(png.data()),
                            static_cast<int>(png.size()));
            peer.notify(request, request.property);
          }
        }) {
    peer_.own("CLIPBOARD");
  }

 private:
  Peer peer_;
};

// An owner of the clipboard that offers an image only and, on each request for it, does
// `on_image_request`; `on_event`, when given, sees each of its events first.
std::unique_ptr<Peer> own_an_image(
    const std::function<void(Peer&, const XSelectionRequestEvent&)>& on_image_request,
    const std::function<void(Peer&, const XEvent&)>& on_event = {}) {
  auto owner = std::make_unique<Peer>([=](Peer& peer, XEvent& event) {
    if (on_event) {
      on_event(peer, event);
    }
    if (is_request_for(peer, event, "TARGETS")) {
      offer_an_image(peer, event.xselectionrequest);
    } else if (is_request_for(peer, event, "image/png")) {
      on_image_request(peer, event.xselectionrequest);
    }
  });
  owner->own("CLIPBOARD");
  return owner;
}

// An owner that quits while it makes the image a paste asked for, before it answers or midway
// through its chunks, sends nothing more: the paste's snapshot fails then, not at the image's
// limit, which is far beyond the test's own time. Until the snapshot is answered, the paste holds
// the clipboard's turn, and every paste, copy and capture after it waits.
TEST_F(X11ClipboardTest, AnImageOwnerThatQuitsEndsTheSnapshotAtOnce) {
  struct Case {
    const char* name;
    bool sends_a_chunk;
  };
  for (const auto& c :
       {Case{"before its answer", false}, Case{"midway through its chunks", true}}) {
    SCOPED_TRACE(c.name);
    std::promise<void> making;
    bool told = false;
    const auto tell = [&] {
      if (!std::exchange(told, true)) {
        making.set_value();
      }
    };
    IncrementalAnswers chunks([&] {
      tell();
      return std::string("\x89PNG a part of the image");
    });
    auto viewer = own_an_image(
        [&](Peer& peer, const XSelectionRequestEvent& request) {
          if (c.sends_a_chunk) {
            chunks.start(peer, request, peer.atom("image/png"));
          } else {
            tell();
          }
        },
        [&](Peer& peer, const XEvent& event) { chunks.on_event(peer, event); });
    X11Clipboard ours;
    const auto swapped = swap_without_limits(ours);
    ASSERT_TRUE(swapped) << swapped.error().detail;
    making.get_future().wait();
    viewer.reset();
    const auto& kept = swapped->get();
    ASSERT_FALSE(kept) << "an image was kept";
    EXPECT_EQ(kept.error(), "the clipboard owner quit");
  }
}

// Destroys the peer and waits until the X server has destroyed its window, as a connection of
// the test's own is told; `ours` has been told too by then, and its next read of a selection
// (which first takes every event the server sent it) hears of it.
void quit_and_wait(std::unique_ptr<Peer>& peer) {
  Display* watcher = XOpenDisplay(nullptr);
  XSelectInput(watcher, peer->window(), StructureNotifyMask);
  XSync(watcher, False);
  peer.reset();
  XEvent event{};
  do {
    XNextEvent(watcher, &event);
  } while (event.type != DestroyNotify);
  XCloseDisplay(watcher);
}

// The requestor's side of a read of a selection into a property of the peer's window, whole or
// in chunks. Runs on the peer's thread: `start` from an event, `on_event` with each event.
class SelectionReader {
 public:
  explicit SelectionReader(std::promise<std::string>& read) : read_(read) {}

  void start(Peer& peer, Atom selection) {
    XSelectInput(peer.display(), peer.window(), PropertyChangeMask);
    XConvertSelection(peer.display(), selection, peer.atom("UTF8_STRING"),
                      peer.atom("PARLWISE_TEST_READ"), peer.window(), CurrentTime);
    XFlush(peer.display());
  }

  void on_event(Peer& peer, const XEvent& event) {
    const Atom property = peer.atom("PARLWISE_TEST_READ");
    if (event.type == SelectionNotify && event.xselection.requestor == peer.window()) {
      auto first = take(peer, property);
      if (first.first == peer.atom("INCR")) {
        incremental_ = true;
      } else {
        read_.set_value(std::move(first.second));
      }
    } else if (incremental_ && event.type == PropertyNotify &&
               event.xproperty.window == peer.window() && event.xproperty.atom == property &&
               event.xproperty.state == PropertyNewValue) {
      auto chunk = take(peer, property).second;
      if (chunk.empty()) {
        incremental_ = false;
        read_.set_value(std::move(bytes_));
      }
      bytes_ += chunk;
    }
  }

 private:
  // The type and bytes of the property, deleted.
  static std::pair<Atom, std::string> take(Peer& peer, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(peer.display(), peer.window(), property, 0, 1 << 24, True, AnyPropertyType,
                       &type, &format, &items, &after, &data);
    std::string bytes = data != nullptr && format == 8
                            ? std::string(reinterpret_cast<char*>(data), items)
                            : std::string();
    XFree(data);
    XFlush(peer.display());
    return {type, std::move(bytes)};
  }

  std::promise<std::string>& read_;
  bool incremental_ = false;
  std::string bytes_;
};

// An image owner that reads from us while it makes the image (a clipboard manager that keeps
// PRIMARY too reads a large selection of ours in chunks, with the window it owns the clipboard
// with): the chunks reach it whole, and its quit still ends the paste's snapshot at once.
TEST_F(X11ClipboardTest, AnImageOwnerThatReadsFromUsIsStillWatchedForItsQuit) {
  X11Clipboard ours;
  const std::string selected(3 * 1024 * 1024, 's');
  ASSERT_TRUE(ours.write_primary_text(selected));
  std::promise<std::string> read;
  SelectionReader reader(read);
  auto owner = own_an_image(
      [&](Peer& peer, const XSelectionRequestEvent&) { reader.start(peer, XA_PRIMARY); },
      [&](Peer& peer, const XEvent& event) { reader.on_event(peer, event); });
  const auto swapped = swap_without_limits(ours);
  ASSERT_TRUE(swapped) << swapped.error().detail;
  const auto got = read.get_future().get();
  EXPECT_EQ(got.size(), selected.size());
  EXPECT_TRUE(got == selected) << "the chunks came wrong";
  quit_and_wait(owner);
  ASSERT_TRUE(ours.read_contents(Selection::primary, ReadLimits{}));
  ASSERT_EQ(swapped->wait_for(0s), std::future_status::ready)
      << "the snapshot still waits for an owner that quit";
  const auto& kept = swapped->get();
  ASSERT_FALSE(kept) << "an image was kept";
  EXPECT_EQ(kept.error(), "the clipboard owner quit");
}

// Word that the owner's window is gone counts when the X server gives it: one that any program
// can send us names no window destroyed, and the image that comes after it is kept.
TEST_F(X11ClipboardTest, ASentDestroyEventEndsNoImage) {
  const std::string png = "\x89PNG\r\n made on request";
  const auto owner = own_an_image([&](Peer& peer, const XSelectionRequestEvent& request) {
    XEvent sent{};
    sent.xdestroywindow.type = DestroyNotify;
    sent.xdestroywindow.event = peer.window();
    sent.xdestroywindow.window = peer.window();
    XSendEvent(peer.display(), request.requestor, False, NoEventMask, &sent);
    XChangeProperty(peer.display(), request.requestor, request.property, peer.atom("image/png"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(png.data()),
                    static_cast<int>(png.size()));
    peer.notify(request, request.property);
  });
  X11Clipboard ours;
  const auto swapped = swap_without_limits(ours);
  ASSERT_TRUE(swapped) << swapped.error().detail;
  const auto& kept = swapped->get();
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, std::optional(SelectionContents{{{"image/png", "image/png", 8, png}}}));
}

// Word that the clipboard changed hands counts when the X server gives it: one that any program
// can send us, as often as it likes, ends no read of the owner that still holds it.
TEST_F(X11ClipboardTest, ASentOwnerChangeEventEndsNoRead) {
  Peer owner([](Peer& peer, XEvent& event) {
    if (!is_request_for(peer, event, "TARGETS")) {
      if (event.type == SelectionRequest) {
        peer.answer(event.xselectionrequest, "the user's copy");
      }
      return;
    }
    const auto& request = event.xselectionrequest;
    int event_base = 0;
    int error_base = 0;
    ASSERT_TRUE(XFixesQueryExtension(peer.display(), &event_base, &error_base));
    XEvent sent{};
    auto& change = reinterpret_cast<XFixesSelectionNotifyEvent&>(sent);
    change.type = event_base + XFixesSelectionNotify;
    change.subtype = XFixesSetSelectionOwnerNotify;
    change.window = request.requestor;
    change.owner = peer.window();
    change.selection = request.selection;
    ASSERT_NE(XSendEvent(peer.display(), request.requestor, False, NoEventMask, &sent), 0);
    answer_targets(peer, request);
  });
  owner.own("CLIPBOARD");
  X11Clipboard ours;
  const auto swapped =
      ours.swap_text(Selection::clipboard, "pasted",
                     ReadLimits{3000ms, 3000ms, std::chrono::steady_clock::now() + 3s, 3000ms});
  ASSERT_TRUE(swapped) << swapped.error().detail;
  const auto& kept = swapped->get();
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, std::optional(
                       SelectionContents{{{"UTF8_STRING", "UTF8_STRING", 8, "the user's copy"}}}));
}

// Each paste of a copied image asks for the image into a property of its own, which no other
// request may use while the image is on its way. Once it has come, the property is used again:
// pasting images for as long as the program runs interns no new atoms on the X server, which
// keeps every atom until it resets. (The X server numbers new atoms one after the other.)
TEST_F(X11ClipboardTest, PastesOfAnImageInternNoNewAtoms) {
  X11Clipboard ours;
  const auto limits = [] {
    return ReadLimits{3000ms, 3000ms, std::chrono::steady_clock::now() + 10s, 5000ms};
  };
  const auto paste_over_an_image = [&] {
    const ImageOwner viewer;
    const auto swapped = ours.swap_text(Selection::clipboard, "pasted", limits());
    ASSERT_TRUE(swapped) << swapped.error().detail;
    const auto& kept = swapped->get();
    ASSERT_TRUE(kept && *kept) << (kept ? "nothing kept" : kept.error());
    ASSERT_EQ((*kept)->targets.size(), 1U);
    EXPECT_EQ((*kept)->targets[0].name, "image/png");
    ASSERT_TRUE(ours.restore_contents(Selection::clipboard, **kept));
  };
  // The first one may intern what any paste of an image needs.
  paste_over_an_image();
  Display* probe = XOpenDisplay(nullptr);
  const Atom before = XInternAtom(probe, "PARLWISE_TEST_ATOMS_BEFORE", False);
  for (int i = 0; i < 3; ++i) {
    paste_over_an_image();
  }
  const Atom after = XInternAtom(probe, "PARLWISE_TEST_ATOMS_AFTER", False);
  XCloseDisplay(probe);
  EXPECT_EQ(after - before, 1U) << "atoms interned by three pastes";
}

// An owner that answered none of our requests in time may still answer each of them: late, into
// the property the request named. Then another program copies an image, and its answer comes
// while the late ones land. However the image is read (on its own, or for a paste), its property
// is none of the late owner's: the image kept is the one copied, not a late answer in its place.
TEST_F(X11ClipboardTest, ALateOwnerWritesIntoNoPropertyOfALaterImage) {
  const auto forever = std::chrono::hours(1);
  const auto limits = [&] {
    return ReadLimits{100ms, forever, std::chrono::steady_clock::now() + forever, forever};
  };
  using Read = std::function<ReadContents(X11Clipboard&)>;
  const std::vector<std::pair<const char*, Read>> reads{
      {"read",
       [&](X11Clipboard& ours) { return ours.read_contents(Selection::clipboard, limits()); }},
      {"swap",
       [&](X11Clipboard& ours) -> ReadContents {
         const auto swapped = ours.swap_text(Selection::clipboard, "pasted", limits());
         if (!swapped) {
           return std::unexpected(swapped.error().detail);
         }
         return swapped->get();
       }},
  };
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    X11Clipboard ours;
    std::mutex mutex;
    std::vector<XSelectionRequestEvent> unanswered;
    Peer late([&](Peer&, XEvent& event) {
      if (event.type == SelectionRequest) {
        std::lock_guard lock(mutex);
        unanswered.push_back(event.xselectionrequest);
      }
    });
    late.own("CLIPBOARD");
    // More reads than one could make without using a property again.
    for (int i = 0; i < 8; ++i) {
      ASSERT_FALSE(ours.read_contents(Selection::clipboard, limits())) << "answered in time";
    }
    // The late owner's answers, from a connection of their own (the peer's is its thread's).
    Display* late_answers = XOpenDisplay(nullptr);
    const std::string png = "\x89PNG\r\n the copied image";
    auto viewer = std::make_unique<Peer>([&](Peer& peer, XEvent& event) {
      const auto& request = event.xselectionrequest;
      if (is_request_for(peer, event, "TARGETS")) {
        offer_an_image(peer, request);
      } else if (is_request_for(peer, event, "image/png")) {
        XChangeProperty(peer.display(), request.requestor, request.property, peer.atom("image/png"),
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>(png.data()),
                        static_cast<int>(png.size()));
        XSync(peer.display(), False);
        std::lock_guard lock(mutex);
        const std::string stale = "a late answer";
        for (const auto& old : unanswered) {
          XChangeProperty(late_answers, old.requestor, old.property,
                          XInternAtom(late_answers, "UTF8_STRING", False), 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(stale.data()),
                          static_cast<int>(stale.size()));
          XEvent reply{};
          reply.xselection = {
              SelectionNotify, 0,          False,        late_answers, old.requestor,
              old.selection,   old.target, old.property, old.time};
          XSendEvent(late_answers, old.requestor, False, NoEventMask, &reply);
        }
        XSync(late_answers, False);
        peer.notify(request, request.property);
      }
    });
    viewer->own("CLIPBOARD");
    const auto viewer_gone = [&] {
      viewer.reset();
      XCloseDisplay(late_answers);
    };
    const auto kept = read(ours);
    viewer_gone();
    ASSERT_TRUE(kept && *kept) << (kept ? "nothing kept" : kept.error());
    ASSERT_EQ((*kept)->targets.size(), 1U);
    const auto& image = (*kept)->targets[0];
    EXPECT_EQ(image.type, "image/png");
    EXPECT_EQ(image.bytes, png);
  }
}

// The property of a request we gave up on is used again once its owner has answered, late:
// reading from an owner that answers each request only when the next one comes interns no new
// atoms, however often it is read.
TEST_F(X11ClipboardTest, AnOwnerThatAnswersLateCostsNoNewAtoms) {
  std::optional<XSelectionRequestEvent> held;
  Peer late([&held](Peer& peer, XEvent& event) {
    if (event.type != SelectionRequest) {
      return;
    }
    if (held) {
      answer_targets(peer, *held);
    }
    held = event.xselectionrequest;
  });
  late.own("CLIPBOARD");
  X11Clipboard ours;
  const auto forever = std::chrono::hours(1);
  const auto read = [&] {
    return ours.read_contents(
        Selection::clipboard,
        ReadLimits{100ms, forever, std::chrono::steady_clock::now() + forever, forever});
  };
  // The first one may intern what the late answers need until they come.
  ASSERT_FALSE(read()) << "answered in time";
  Display* probe = XOpenDisplay(nullptr);
  const Atom before = XInternAtom(probe, "PARLWISE_TEST_LATE_ATOMS_BEFORE", False);
  for (int i = 0; i < 6; ++i) {
    ASSERT_FALSE(read()) << "answered in time";
  }
  const Atom after = XInternAtom(probe, "PARLWISE_TEST_LATE_ATOMS_AFTER", False);
  XCloseDisplay(probe);
  EXPECT_EQ(after - before, 1U) << "atoms interned by six reads";
}

}  // namespace
}  // namespace brisel::platform::linux_x11
