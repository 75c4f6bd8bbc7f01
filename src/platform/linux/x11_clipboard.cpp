#include "platform/linux/x11_clipboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/linux/x11_display.hpp"
#include "platform/linux/xcb_connection.hpp"
#include "support/log.hpp"
#include "support/unicode_text.hpp"

namespace brisel::platform::linux_x11 {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A property of our window per request, used in turn, so that an answer that comes after its
// request was given up cannot land in the property of the next request.
constexpr std::size_t property_count = 4;
// The length, in 32-bit units, that reads a property whole.
constexpr long whole_property = 0x1FFFFFFF;
// An incremental transfer to a requestor that stopped reading is given up after this.
constexpr auto stale_transfer = 10s;
constexpr std::size_t chunk_cap = 256 * 1024;
// The requests a read of text makes at most: TARGETS, then UTF8_STRING, its MIME name and STRING.
constexpr int text_requests = 4;

struct Atoms {
  Atom clipboard, targets, timestamp, multiple, atom_pair, incr, utf8, text, plain_utf8, plain,
      time_probe, manager, save_targets;
  std::array<Atom, property_count> properties;
};

Atoms intern_atoms(Display* display) {
  const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  Atoms atoms{atom("CLIPBOARD"),
              atom("TARGETS"),
              atom("TIMESTAMP"),
              atom("MULTIPLE"),
              atom("ATOM_PAIR"),
              atom("INCR"),
              atom("UTF8_STRING"),
              atom("TEXT"),
              atom("text/plain;charset=utf-8"),
              atom("text/plain"),
              atom("BRISEL_TIME"),
              atom("CLIPBOARD_MANAGER"),
              atom("SAVE_TARGETS"),
              {}};
  for (std::size_t i = 0; i < property_count; ++i) {
    atoms.properties[i] = atom(("BRISEL_CLIPBOARD_" + std::to_string(i)).c_str());
  }
  return atoms;
}

std::string closing_error() { return "the clipboard is closing"; }

// A call's failure because the clipboard is closing, as the call's kind of error.
template <class Error>
Error closing_failure() {
  if constexpr (std::is_same_v<Error, ClipboardError>) {
    return ClipboardError{ClipboardFault::closing, closing_error()};
  } else {
    return closing_error();
  }
}

std::string utf8_to_latin1(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = support::next_char(text, i);
    out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  }
  return out;
}

std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0U | (c >> 6U)));
      out.push_back(static_cast<char>(0x80U | (c & 0x3FU)));
    }
  }
  return out;
}

// The bytes Xlib uses for one item of a property of `format` bits (wider items one per C short
// or long); none for a format the protocol does not have.
std::optional<std::size_t> item_size(int format) {
  switch (format) {
    case 8:
      return 1;
    case 16:
      return sizeof(short);
    case 32:
      return sizeof(long);
    default:
      return std::nullopt;
  }
}

// The atoms of a format-32 property as read: each item comes as a long.
std::vector<Atom> atoms_of(std::string_view bytes) {
  std::vector<Atom> atoms(bytes.size() / sizeof(long));
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    long value = 0;
    std::memcpy(&value, bytes.data() + i * sizeof(long), sizeof(long));
    atoms[i] = static_cast<Atom>(value);
  }
  return atoms;
}

// Targets that are no content of their own: the protocol's questions, requests with side
// effects on the owner, and server resources that vanish with it. They are never asked for when
// another owner's contents are kept.
bool is_meta_target(std::string_view name) {
  static const std::set<std::string_view> meta{
      "TARGETS",         "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE",  "INSERT_SELECTION",
      "INSERT_PROPERTY", "PIXMAP",    "BITMAP",   "DRAWABLE",     "COLORMAP"};
  return meta.contains(name);
}

// A target offered by another owner, with its name.
struct NamedTarget {
  Atom atom;
  std::string name;
};

bool is_image(std::string_view name) { return name.starts_with("image/"); }

// The targets without all image formats but one: image/png, else the first offered. An owner
// that offers an image in many formats (GTK offers each one gdk-pixbuf can write) makes each
// on request, and a large image takes long to encode and is large in most of them; PNG is
// lossless and read by every program that takes images.
std::vector<NamedTarget> one_image_format(const std::vector<NamedTarget>& targets) {
  const auto png = std::ranges::find(targets, "image/png", &NamedTarget::name);
  const auto first_image =
      std::ranges::find_if(targets, [](const NamedTarget& t) { return is_image(t.name); });
  const auto image = png != targets.end() ? png : first_image;
  std::vector<NamedTarget> kept;
  for (auto it = targets.begin(); it != targets.end(); ++it) {
    if (it == image || !is_image(it->name)) {
      kept.push_back(*it);
    }
  }
  return kept;
}

// An answer to a request: what goes into the requestor's property.
struct Reply {
  Atom type = None;
  int format = 8;
  std::string bytes;
};

// A reply too large for one property, sent in chunks as the requestor deletes each one; it
// answers a request for `target` of what we held on `selection` since `since`.
struct Outgoing {
  Reply reply;
  std::size_t offset = 0;
  Clock::time_point last_step;
  Atom selection = None;
  Atom target = None;
  Time since = CurrentTime;
};

// Another owner's contents that we offer as it did, with the atoms of its targets and types.
struct Kept {
  SelectionContents contents;
  std::vector<Atom> targets;
  std::vector<Atom> types;
};

// What we hold on one selection, and since when (requests older than that are refused); the
// targets each requestor window has been given whole.
struct Held {
  std::variant<std::string, Kept> content;
  Time since = CurrentTime;
  std::map<Window, std::set<Atom>> given{};
};

// Who owns a selection, and how many times it has changed hands as far as we have heard (a
// program that takes it anew with the same window changes it too).
struct Mark {
  Window owner = None;
  std::uint64_t changes = 0;
  bool operator==(const Mark&) const = default;
};

// An image target left out of a read, to be asked for right before the take: where it goes
// among the targets read.
struct LaterImage {
  std::size_t position = 0;
  NamedTarget target;
};

// Another owner's contents as read: the targets read (named), and the image still to ask for.
struct Gathered {
  SelectionContents contents;
  std::optional<LaterImage> image;
};

// A read that ended with the selection still where it was: with what it gathered (or why that
// cannot be kept), and from which owner. `settled` is false when the selection changed every
// time it was read until the read's time was over.
struct Found {
  Mark mark;
  std::expected<Gathered, std::string> gathered;
  bool settled = true;
};

// Holds the server for the span of a few requests of ours: no other client's request runs
// meanwhile, so that what we saw is still so when we act.
class ServerGrab {
 public:
  explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
  ~ServerGrab() {
    XUngrabServer(display_);
    XFlush(display_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* display_;
};

// A request whose answer we stopped waiting for: its owner may still write into its property.
struct Unanswered {
  Atom selection = None;
  Atom target = None;
  Atom property = None;
  Time time = CurrentTime;
};

// How many requests given up on are watched for a late answer; the properties of older ones are
// never used again.
constexpr std::size_t unanswered_watched = 16;

// How long each step of one read from another owner may wait, when the whole read must end, and
// how many bytes it may still bring. With a `watched` selection, a step ends as soon as that
// changes hands after the `changes` counted when the read began.
struct Bounds {
  std::chrono::milliseconds answer;
  Clock::time_point deadline = Clock::time_point::max();
  std::size_t bytes_left = std::numeric_limits<std::size_t>::max();
  Atom watched = None;
  std::uint64_t changes = 0;

  [[nodiscard]] std::chrono::milliseconds next_wait() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), answer);
  }
};

std::string no_answer_error() { return "the clipboard owner did not answer"; }
std::string too_large_error() { return "the clipboard holds more than is kept"; }
std::string kept_changing_error() { return "the clipboard kept changing while it was read"; }
ClipboardError kept_changing() { return {ClipboardFault::kept_changing, kept_changing_error()}; }
ClipboardError another_owner() {
  return {ClipboardFault::taken, "another program holds the clipboard"};
}
ClipboardError not_given() {
  return {ClipboardFault::refused, "the X server did not give us the clipboard"};
}

// A call handed to the clipboard thread: `run` does it, `abandon` fails it when the thread
// stops first. Each answers its caller exactly once.
struct Job {
  std::function<void()> run;
  std::function<void()> abandon;
};

// A property read from our window: its type, format and bytes (format-32 items as longs).
struct Received {
  Atom type = None;
  int format = 0;
  std::string bytes;
};

// A swap's image, asked for right before the take and received after it, while the clipboard
// thread goes on with other calls: the owner (its window `owner`) answers the request for `image`
// made at `time` into `property`, which no other request uses, and the image joins `contents`
// (what was read before the take) in its place. The snapshot is answered once it has come, or
// failed.
struct PendingImage {
  Atom selection = None;
  Window owner = None;
  LaterImage image;
  Atom property = None;
  Time time = CurrentTime;
  Clock::time_point deadline;
  std::size_t bytes_left = 0;
  SelectionContents contents;
  bool incremental = false;  // announced (INCR): the chunks are on their way
  Received received{};
  std::promise<ReadContents> snapshot{};
};

}  // namespace

class X11Clipboard::Owner {
 public:
  Owner(DisplayPtr display, std::chrono::milliseconds answer_limit, std::size_t keep_limit)
      : display_(std::move(display)), answer_limit_(answer_limit), keep_limit_(keep_limit) {
    Display* d = display_.get();
    atoms_ = intern_atoms(d);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
    const long max_request =
        XExtendedMaxRequestSize(d) > 0 ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
    chunk_ = std::min<std::size_t>(chunk_cap, static_cast<std::size_t>(max_request) * 4 / 2);
    watch_owners();
    XFlush(d);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "brisel-clipboard");
      loop();
    });
  }

  ~Owner() {
    // Calls still queued fail now and one in flight gives up; then a clipboard we still hold
    // (the user's own, after a paste that restored it), which would vanish with our window,
    // is handed to the clipboard manager.
    auto handed = std::make_shared<std::promise<void>>();
    auto hand_over_done = handed->get_future();
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      for (auto& job : jobs_) {
        job.abandon();
      }
      jobs_.clear();
      jobs_.push_back(Job{[this, handed] {
                            handing_over_ = true;
                            if (auto done = hand_to_manager(); !done) {
                              support::log_line("clipboard not handed to the clipboard manager: " +
                                                done.error());
                            }
                            handed->set_value();
                          },
                          [handed] { handed->set_value(); }});
    }
    wake();
    hand_over_done.wait();
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    thread_.join();
    XDestroyWindow(display_.get(), window_);
    ::close(wake_fd_);
  }

  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  // Runs `work` on the clipboard thread and waits for its result; fails when the thread is
  // stopping, so no caller waits on a thread that will never answer. `work` returns an
  // std::expected whose error is a text.
  template <class F>
  auto call(F work) -> decltype(work()) {
    using Result = decltype(work());
    using Error = typename Result::error_type;
    auto promise = std::make_shared<std::promise<Result>>();
    auto result = promise->get_future();
    {
      std::lock_guard lock(mutex_);
      if (closing_ || stopping_) {
        return std::unexpected(closing_failure<Error>());
      }
      jobs_.push_back(
          Job{[promise, work = std::move(work)] { promise->set_value(work()); },
              [promise] { promise->set_value(std::unexpected(closing_failure<Error>())); }});
    }
    wake();
    return result.get();
  }

  // The operations below run on the clipboard thread only.

  std::expected<std::optional<std::string>, std::string> read_text(Selection which) {
    const Atom selection = selection_atom(which);
    if (const Held* held = ours(selection)) {
      return text_of(*held);
    }
    if (XGetSelectionOwner(display_.get(), selection) == None) {
      return std::optional<std::string>();
    }
    return text_from_owner(selection, text_bounds());
  }

  // Each request of a read of text has the answer limit, and all of them together no more than
  // that many: an owner that sends its text in chunks without end is given up, as is one larger
  // than a clipboard is kept.
  Bounds text_bounds() const {
    return Bounds{answer_limit_, Clock::now() + text_requests * answer_limit_, keep_limit_};
  }

  // The text of the selection's owner, another program.
  std::expected<std::optional<std::string>, std::string> text_from_owner(Atom selection,
                                                                         const Bounds& bounds) {
    const auto targets = read_targets(selection, bounds);
    if (!targets) {
      return std::unexpected(targets.error());
    }
    // An owner that refuses TARGETS (an old program) is asked for text all the same.
    const auto offers = [&](Atom atom) {
      return !*targets || std::ranges::find(**targets, atom) != (*targets)->end();
    };
    for (const Atom target : {atoms_.utf8, atoms_.plain_utf8, XA_STRING}) {
      if (!offers(target)) {
        continue;
      }
      auto received = convert(selection, target, bounds);
      if (!received) {
        return std::unexpected(received.error());
      }
      if (*received) {
        auto& bytes = (*received)->bytes;
        return std::optional(target == XA_STRING ? latin1_to_utf8(bytes) : std::move(bytes));
      }
    }
    return std::optional<std::string>();
  }

  // Reads the selection's contents until they come whole from one owner (see read_contents).
  std::expected<std::optional<SelectionContents>, std::string> read_contents(
      Selection which, const ReadLimits& limits) {
    auto found = read_settled(selection_atom(which), limits, false);
    if (!found.settled) {
      return std::unexpected(kept_changing_error());
    }
    if (!found.gathered) {
      return std::unexpected(found.gathered.error());
    }
    return whole(std::move(found.gathered->contents));
  }

  // Reads what the selection holds, then takes it for `text` unless it changed meanwhile (see
  // Clipboard::swap_text). An image left out of the read is asked for right before the take and
  // received after it, while the caller pastes and other calls are served; the snapshot gets it
  // then.
  std::expected<HeldBefore, ClipboardError> swap_text(Selection which, const std::string& text,
                                                      const ReadLimits& limits) {
    const Atom selection = selection_atom(which);
    while (true) {
      auto found = read_settled(selection, limits, true);
      if (!found.settled) {
        return std::unexpected(kept_changing());
      }
      if (giving_up()) {
        return std::unexpected(closing_failure<ClipboardError>());
      }
      const LaterImage* image =
          found.gathered && found.gathered->image ? &*found.gathered->image : nullptr;
      const auto take = take_unless_changed(selection, found.mark, image);
      if (take.moved_on && Clock::now() < limits.deadline) {
        continue;  // read again, from the one who holds it now
      }
      if (take.moved_on) {
        return std::unexpected(kept_changing());
      }
      if (image != nullptr) {
        // The image's answer comes there, whether we took the selection or not: no later
        // request may use it.
        retire_property(take.property);
      }
      if (!take.time) {
        return std::unexpected(not_given());
      }
      held_[selection] = Held{text, *take.time};
      taken_at_[selection] = *take.time;
      pasted_[selection] = text;
      return snapshot_of(selection, std::move(found.gathered), limits, take);
    }
  }

  std::expected<void, ClipboardError> take(std::string text) {
    return take_selection(atoms_.clipboard, Held{std::move(text)});
  }

  std::expected<void, ClipboardError> take_primary(std::string text) {
    return take_selection(XA_PRIMARY, Held{std::move(text)});
  }

  std::expected<void, ClipboardError> take_contents(Selection which, SelectionContents contents) {
    auto held = held_contents(std::move(contents));
    if (!held) {
      return std::unexpected(held.error());
    }
    return take_selection(selection_atom(which), std::move(*held));
  }

  // Takes the selection with the time we last took it at: the server refuses that once another
  // program has taken it after us, even when word of it has not reached us yet, so a copy the
  // user makes right before the restore is never replaced. The server takes a time equal to
  // the last owner's, so one that took it in the same millisecond as we did (or after a take
  // whose time we could not learn) is found by asking who owns it.
  std::expected<void, ClipboardError> take_contents_back(Selection which,
                                                         SelectionContents contents) {
    const Atom selection = selection_atom(which);
    const auto taken = taken_at_.find(selection);
    if (taken == taken_at_.end()) {
      return std::unexpected(another_owner());
    }
    auto held = held_contents(std::move(contents));
    if (!held) {
      return std::unexpected(held.error());
    }
    if (XGetSelectionOwner(display_.get(), selection) != window_) {
      return take_back_from_manager(selection, std::move(*held));
    }
    return take_selection(selection, std::move(*held), taken->second);
  }

  // A clipboard manager that takes every copy over (so that it outlives its program) holds the
  // text a swap put on the selection a moment after the swap: that is still our text, not a copy
  // of the user's, and is taken back unless the selection changes hands after its text was read.
  // What another program holds otherwise stays.
  std::expected<void, ClipboardError> take_back_from_manager(Atom selection, Held held) {
    const auto pasted = pasted_.find(selection);
    const Mark mark = mark_of(selection);
    if (pasted == pasted_.end() || mark.owner == None) {
      return std::unexpected(another_owner());
    }
    Bounds bounds = text_bounds();
    bounds.watched = selection;
    bounds.changes = mark.changes;
    const auto text = text_from_owner(selection, bounds);
    if (!text || *text != std::optional(pasted->second)) {
      return std::unexpected(another_owner());
    }
    const auto take = take_unless_changed(selection, mark, nullptr);
    if (!take.time) {
      return std::unexpected(another_owner());
    }
    held.since = *take.time;
    held_[selection] = std::move(held);
    taken_at_[selection] = *take.time;
    return {};
  }

  std::expected<void, ClipboardError> clear() {
    XSetSelectionOwner(display_.get(), atoms_.clipboard, None, server_time());
    // The server must have dropped the owner before the caller goes on: the next reader may be
    // another connection that asks the server right away.
    XSync(display_.get(), False);
    held_.erase(atoms_.clipboard);
    return {};
  }

  // Asks the clipboard manager, if one runs, to copy what we hold on the clipboard, and serves
  // its requests until it says it is done or refuses, it has taken every target of it (a manager
  // that copies on its own and never answers), it quits, or the time limit passes.
  std::expected<void, std::string> hand_to_manager() {
    Display* d = display_.get();
    const Held* held = ours(atoms_.clipboard);
    const Mark manager = mark_of(atoms_.manager);
    if (held == nullptr || manager.owner == None) {
      return {};
    }
    const auto targets = data_targets(*held);
    const auto copied = [&] { return copied_by(manager.owner, targets); };
    if (copied()) {
      return {};
    }
    const Atom property = next_property();
    XChangeProperty(d, window_, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()),
                    static_cast<int>(targets.size()));
    const Time time = server_time();
    XConvertSelection(d, atoms_.manager, atoms_.save_targets, property, window_, time);
    XFlush(d);
    const auto done = wait_for(
        [this](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                 e.xselection.selection == atoms_.manager &&
                 e.xselection.target == atoms_.save_targets;
        },
        answer_limit_, [&] { return copied() || changes_[atoms_.manager] != manager.changes; });
    XDeleteProperty(d, window_, property);
    // A refusal (no property) means the manager keeps nothing, whatever it asked for before.
    if (done && done->xselection.property == None) {
      return std::unexpected(std::string("the clipboard manager refused to keep the clipboard"));
    }
    if (done || copied()) {
      return {};
    }
    if (changes_[atoms_.manager] != manager.changes) {
      return std::unexpected(std::string("the clipboard manager quit"));
    }
    return std::unexpected(std::string("the clipboard manager did not answer"));
  }

 private:
  void wake() const {
    const std::uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof one);
  }

  void drain_wake() const {
    std::uint64_t count = 0;
    (void)::read(wake_fd_, &count, sizeof count);
  }

  // True when a wait should end now: the thread stops, or the clipboard is closing and the
  // wait is not part of the hand-over.
  bool giving_up() {
    std::lock_guard lock(mutex_);
    return stopping_ || (closing_ && !handing_over_);
  }

  // Asks the server to tell us of every change of the selections' owners (XFixes), so that a
  // read can tell that the selection changed hands even when its new owner uses the same
  // window. Without the extension, a change of the owner's window is all that is seen.
  void watch_owners() {
    Display* d = display_.get();
    int error_base = 0;
    int event_base = 0;
    int major = 1;
    int minor = 0;
    if (XFixesQueryExtension(d, &event_base, &error_base) == False ||
        XFixesQueryVersion(d, &major, &minor) == 0) {
      return;
    }
    owner_change_event_ = event_base + XFixesSelectionNotify;
    const unsigned long changes = XFixesSetSelectionOwnerNotifyMask |
                                  XFixesSelectionWindowDestroyNotifyMask |
                                  XFixesSelectionClientCloseNotifyMask;
    for (const Atom selection : {atoms_.clipboard, static_cast<Atom>(XA_PRIMARY), atoms_.manager}) {
      XFixesSelectSelectionInput(d, window_, selection, changes);
    }
  }

  // Handles the events that have come; with `sync`, first those of everything the server did
  // up to now.
  void take_events(bool sync) {
    Display* d = display_.get();
    if (sync) {
      XSync(d, False);
    }
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      handle(event);
    }
  }

  Mark mark_of(Atom selection) {
    const Window owner = XGetSelectionOwner(display_.get(), selection);
    // The owner's reply comes after the events of every change before it.
    take_events(false);
    return {owner, changes_[selection]};
  }

  // Reads the selection's contents from its owner, again from the next one while it changes
  // hands during the read and the limits leave time. `later_image`: an image target is left for
  // the take (swap_text).
  Found read_settled(Atom selection, const ReadLimits& limits, bool later_image) {
    take_events(true);
    while (true) {
      const Mark mark = mark_of(selection);
      auto gathered = gather(selection, mark, limits, later_image);
      if (mark_of(selection) == mark) {
        return Found{mark, std::move(gathered), true};
      }
      if (Clock::now() >= limits.deadline || giving_up()) {
        return Found{mark, std::unexpected(kept_changing_error()), false};
      }
    }
  }

  // One read of what the owner in `mark` holds: TARGETS once, then each target with content;
  // the first step that fails ends it, so an owner that hangs costs one limit. A step gives up
  // as soon as the selection changes hands: what it would bring is of no use.
  std::expected<Gathered, std::string> gather(Atom selection, const Mark& mark,
                                              const ReadLimits& limits, bool later_image) {
    if (mark.owner == None) {
      return Gathered{};
    }
    if (mark.owner == window_) {
      const Held* held = ours(selection);
      return Gathered{
          held != nullptr ? contents_of(*held).value_or(SelectionContents{}) : SelectionContents{},
          std::nullopt};
    }
    Bounds bounds{limits.targets, limits.deadline, keep_limit_, selection, mark.changes};
    const auto offered = read_targets(selection, bounds);
    if (!offered) {
      return std::unexpected(offered.error());
    }
    bounds.answer = limits.answer;
    const auto wanted =
        *offered ? contents_targets(**offered, bounds)
                 : std::vector<NamedTarget>{{atoms_.utf8, "UTF8_STRING"}, {XA_STRING, "STRING"}};
    if (!wanted) {
      return std::unexpected(wanted.error());
    }
    Gathered gathered;
    for (const auto& target : *wanted) {
      if (later_image && is_image(target.name)) {
        gathered.image = LaterImage{gathered.contents.targets.size(), target};
        continue;
      }
      // An image is made on request: its answer may take longer than the others'.
      Bounds step = bounds;
      step.answer = is_image(target.name) ? std::max(limits.answer, limits.image) : limits.answer;
      auto received = convert(selection, target.atom, step);
      if (!received) {
        return std::unexpected(received.error());
      }
      // A target the owner refuses could not be offered again either.
      if (!*received) {
        continue;
      }
      bounds.bytes_left -= (*received)->bytes.size();
      gathered.contents.targets.push_back(SelectionTarget{target.name, atom_name((*received)->type),
                                                          (*received)->format,
                                                          std::move((*received)->bytes)});
    }
    return gathered;
  }

  // What a take did: the time we took the selection at (none when the server refused us), or
  // `moved_on` when the selection had changed hands since the read and was left alone; the
  // property the image was asked into, and the window of the owner that makes it.
  struct Take {
    bool moved_on = false;
    std::optional<Time> time;
    Atom property = None;
    Window owner = None;
  };

  // Takes the selection, unless it changed hands since `mark`: the server is held while we look
  // and take, so no copy lands between the two. An image still to read is asked for first,
  // with the same time: its owner gets the request before it learns it lost the selection.
  Take take_unless_changed(Atom selection, const Mark& mark, const LaterImage* image) {
    Display* d = display_.get();
    const Time time = server_time();
    Take take;
    if (image != nullptr) {
      take.property = next_property();
      XDeleteProperty(d, window_, take.property);
    }
    {
      const ServerGrab grab(d);
      take_events(true);
      if (mark_of(selection) != mark) {
        take.moved_on = true;
        return take;
      }
      if (image != nullptr) {
        take.owner = mark.owner;
        watch_for_quit(take.owner);
        XConvertSelection(d, selection, image->target.atom, take.property, window_, time);
      }
      XSetSelectionOwner(d, selection, window_, time);
    }
    if (XGetSelectionOwner(d, selection) == window_) {
      take.time = time;
    }
    return take;
  }

  // The snapshot of a swap: what was read, ready now, or once the image asked for at the take
  // has come.
  HeldBefore snapshot_of(Atom selection, std::expected<Gathered, std::string> gathered,
                         const ReadLimits& limits, const Take& take) {
    std::promise<ReadContents> snapshot;
    auto before = snapshot.get_future().share();
    if (!gathered) {
      snapshot.set_value(std::unexpected(gathered.error()));
      return before;
    }
    if (!gathered->image) {
      snapshot.set_value(whole(std::move(gathered->contents)));
      return before;
    }
    std::size_t bytes_left = keep_limit_;
    for (const auto& target : gathered->contents.targets) {
      bytes_left -= target.bytes.size();
    }
    pending_images_.push_back(PendingImage{.selection = selection,
                                           .owner = take.owner,
                                           .image = std::move(*gathered->image),
                                           .property = take.property,
                                           .time = *take.time,
                                           .deadline = Clock::now() + limits.image,
                                           .bytes_left = bytes_left,
                                           .contents = std::move(gathered->contents),
                                           .snapshot = std::move(snapshot)});
    return before;
  }

  // Asks the server to tell us when the window of an owner that still makes an image for us is
  // destroyed (its program quit): once we hold the selection, no change of its owner tells us so.
  void watch_for_quit(Window owner) { listen_to(owner, StructureNotifyMask); }

  // Adds `mask` to the events of another program's window that we hear of. The window keeps what
  // else we asked to hear of it: one program's window may own a selection whose image is on its
  // way to us and read a selection of ours in chunks at the same time.
  void listen_to(Window window, long mask) {
    Display* d = display_.get();
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, window, &attributes) != 0) {
      XSelectInput(d, window, attributes.your_event_mask | mask);
    }
  }

  // Fails at once the pending images whose owner's window is gone: no answer can come from it.
  // Nothing writes into their properties any more.
  void end_images_of(Window owner) {
    for (auto it = pending_images_.begin(); it != pending_images_.end();) {
      const auto next = std::next(it);
      if (it->owner == owner) {
        end_answered_image(it, std::unexpected(std::string("the clipboard owner quit")));
      }
      it = next;
    }
  }

  // Takes the owner's answer to a pending image's request, or a chunk of it, when `event` brings
  // one.
  void receive_pending_image(const XEvent& event) {
    for (auto it = pending_images_.begin(); it != pending_images_.end(); ++it) {
      if (answers(event, it->selection, it->image.target.atom, it->property, it->time)) {
        take_image_answer(it, event.xselection.property);
        return;
      }
      if (it->incremental && property_event(event, it->property, PropertyNewValue)) {
        take_image_chunk(it);
        return;
      }
    }
  }

  using PendingIt = std::list<PendingImage>::iterator;

  void take_image_answer(PendingIt pending, Atom property) {
    // It answered the others, so a refusal now means it dropped the image when it lost the
    // selection: what is left would be a lesser copy.
    auto first = property != None ? take_property(pending->property) : std::nullopt;
    if (!first) {
      end_answered_image(pending,
                         std::unexpected(std::string("the clipboard owner gave up the image")));
      return;
    }
    if (first->type == atoms_.incr) {
      // The owner announces at least as many bytes as it will send.
      long announced = 0;
      std::memcpy(&announced, first->bytes.data(), std::min(first->bytes.size(), sizeof announced));
      if (static_cast<unsigned long>(announced) > pending->bytes_left) {
        end_pending_image(pending, std::unexpected(too_large_error()));
      } else {
        pending->incremental = true;
      }
      return;
    }
    if (first->bytes.size() > pending->bytes_left) {
      end_answered_image(pending, std::unexpected(too_large_error()));
      return;
    }
    end_answered_image(pending, std::move(*first));
  }

  void take_image_chunk(PendingIt pending) {
    auto chunk = take_property(pending->property);
    if (!chunk) {
      return;
    }
    auto& whole = pending->received;
    // The type is the first chunk's: the empty one that ends the transfer may be all there is.
    if (whole.type == None) {
      whole.type = chunk->type;
      whole.format = chunk->format;
    }
    if (chunk->bytes.empty()) {
      end_answered_image(pending, std::move(whole));
    } else if (chunk->bytes.size() > pending->bytes_left - whole.bytes.size()) {
      end_pending_image(pending, std::unexpected(too_large_error()));
    } else {
      whole.bytes += chunk->bytes;
    }
  }

  // Ends a pending image whose owner has answered its request to the end, so that it writes
  // nothing more into the image's property: that is used again.
  void end_answered_image(PendingIt pending, std::expected<Received, std::string> image) {
    release_property(pending->property);
    end_pending_image(pending, std::move(image));
  }

  // Answers the snapshot of a pending image with the image in its place, or with why it cannot
  // be kept, and forgets it. Its property is not used again unless its owner is known to be done
  // with it (end_answered_image).
  void end_pending_image(PendingIt pending, std::expected<Received, std::string> image) {
    if (!image) {
      pending->snapshot.set_value(std::unexpected(image.error()));
    } else {
      auto& targets = pending->contents.targets;
      const auto& target = pending->image;
      targets.insert(targets.begin() + static_cast<std::ptrdiff_t>(target.position),
                     SelectionTarget{target.target.name, atom_name(image->type), image->format,
                                     std::move(image->bytes)});
      pending->snapshot.set_value(std::move(pending->contents));
    }
    pending_images_.erase(pending);
  }

  // Fails the pending images whose time is over, or all of them with `all`.
  void end_late_images(bool all = false) {
    for (auto it = pending_images_.begin(); it != pending_images_.end();) {
      const auto next = std::next(it);
      if (all) {
        end_pending_image(it, std::unexpected(closing_error()));
      } else if (Clock::now() >= it->deadline) {
        if (!it->incremental) {
          watch_for_late_answer({it->selection, it->image.target.atom, it->property, it->time});
        }
        end_pending_image(
            it, std::unexpected(it->incremental ? std::string("the clipboard owner stopped sending")
                                                : no_answer_error()));
      }
      it = next;
    }
  }

  // The milliseconds a poll may sleep: `limit` (none: for ever), or less when a pending image's
  // time is over sooner.
  int poll_timeout(std::optional<std::chrono::milliseconds> limit) const {
    for (const auto& pending : pending_images_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(pending.deadline - Clock::now()) +
          1ms;
      limit = std::max(0ms, limit ? std::min(*limit, left) : left);
    }
    return limit ? static_cast<int>(limit->count()) : -1;
  }

  static std::optional<SelectionContents> whole(SelectionContents contents) {
    if (contents.targets.empty()) {
      return std::nullopt;
    }
    return contents;
  }

  Atom selection_atom(Selection which) const {
    return which == Selection::primary ? XA_PRIMARY : atoms_.clipboard;
  }

  // True when a program whose windows share the client of `manager`'s has been given every one
  // of `targets` of what we hold on the clipboard (or when we no longer hold it).
  bool copied_by(Window manager, const std::vector<Atom>& targets) {
    const auto held = held_.find(atoms_.clipboard);
    if (held == held_.end()) {
      return true;
    }
    if (!client_bits_) {
      client_bits_ = client_id_bits(DisplayString(display_.get())).value_or(~0U);
    }
    const auto client = [this](Window window) { return window & *client_bits_; };
    return std::ranges::any_of(held->second.given, [&](const auto& given) {
      return client(given.first) == client(manager) &&
             std::ranges::all_of(targets, [&](Atom t) { return given.second.contains(t); });
    });
  }

  // What we hold on `selection`, when the server still has us as its owner.
  const Held* ours(Atom selection) const {
    const auto found = held_.find(selection);
    if (found == held_.end() || XGetSelectionOwner(display_.get(), selection) != window_) {
      return nullptr;
    }
    return &found->second;
  }

  std::expected<Held, ClipboardError> held_contents(SelectionContents contents) const {
    for (const auto& target : contents.targets) {
      const auto unit = item_size(target.format);
      if (target.name.empty() || target.type.empty() || !unit || target.bytes.size() % *unit != 0) {
        return std::unexpected(ClipboardError{
            ClipboardFault::malformed,
            "the clipboard contents are malformed (target \"" + target.name + "\")"});
      }
    }
    Kept kept{std::move(contents), {}, {}};
    for (const auto& target : kept.contents.targets) {
      kept.targets.push_back(XInternAtom(display_.get(), target.name.c_str(), False));
      kept.types.push_back(XInternAtom(display_.get(), target.type.c_str(), False));
    }
    return Held{std::move(kept)};
  }

  // Takes the selection at `at`, or at the server's time now.
  std::expected<void, ClipboardError> take_selection(Atom selection, Held held,
                                                     std::optional<Time> at = std::nullopt) {
    const Time time = at ? *at : server_time();
    XSetSelectionOwner(display_.get(), selection, window_, time);
    if (XGetSelectionOwner(display_.get(), selection) != window_) {
      return std::unexpected(not_given());
    }
    held.since = time;
    held_[selection] = std::move(held);
    taken_at_[selection] = time;
    return {};
  }

  // Hands the queued calls to the thread; on stop, fails those that are left.
  std::deque<Job> next_jobs(bool& stop) {
    std::deque<Job> jobs;
    std::lock_guard lock(mutex_);
    jobs.swap(jobs_);
    stop = stopping_;
    return jobs;
  }

  void loop() {
    Display* d = display_.get();
    while (true) {
      bool stop = false;
      auto jobs = next_jobs(stop);
      for (auto& job : jobs) {
        if (stop) {
          job.abandon();
        } else {
          job.run();
        }
      }
      if (stop) {
        end_late_images(true);
        return;
      }
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        handle(event);
      }
      drop_stale_transfers();
      end_late_images();
      XFlush(d);
      // The round trips of the two calls above may have read a request off the connection into
      // Xlib's queue, where a poll of the socket never sees it: serve it before sleeping.
      if (XEventsQueued(d, QueuedAlready) > 0) {
        continue;
      }
      {
        // A wake may have been taken by a wait inside a job: look before sleeping.
        std::lock_guard lock(mutex_);
        if (!jobs_.empty() || stopping_) {
          continue;
        }
      }
      std::array<pollfd, 2> fds{{{ConnectionNumber(d), POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
      ::poll(fds.data(), fds.size(),
             poll_timeout(outgoing_.empty() ? std::nullopt : std::optional(1000ms)));
      if ((fds[1].revents & POLLIN) != 0) {
        drain_wake();
      }
    }
  }

  void handle(XEvent& event) {
    switch (event.type) {
      case SelectionRequest:
        serve(event.xselectionrequest);
        break;
      case SelectionClear:
        // A clear that was still queued when we took the selection again is stale.
        if (XGetSelectionOwner(display_.get(), event.xselectionclear.selection) != window_) {
          held_.erase(event.xselectionclear.selection);
        }
        break;
      case PropertyNotify:
        if (event.xproperty.state == PropertyDelete) {
          continue_transfer(event.xproperty.window, event.xproperty.atom);
        } else {
          receive_pending_image(event);
        }
        break;
      case SelectionNotify:
        if (!take_late_answer(event.xselection)) {
          receive_pending_image(event);
        }
        break;
      case DestroyNotify:
        // Only the server's word counts: any program may send us one that names any window.
        if (event.xany.send_event == False) {
          end_images_of(event.xdestroywindow.window);
        }
        break;
      default:
        // Likewise for a change of owner: a sent one would end every read and hand-over.
        if (event.type == owner_change_event_ && event.xany.send_event == False) {
          ++changes_[reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection];
        }
        break;
    }
  }

  // The targets that carry the content itself.
  std::vector<Atom> data_targets(const Held& held) const {
    if (const auto* kept = std::get_if<Kept>(&held.content)) {
      return kept->targets;
    }
    return {atoms_.utf8, atoms_.plain_utf8, XA_STRING, atoms_.text, atoms_.plain};
  }

  std::vector<Atom> offered_targets(const Held& held) const {
    std::vector<Atom> targets{atoms_.targets, atoms_.timestamp, atoms_.multiple};
    const auto data = data_targets(held);
    targets.insert(targets.end(), data.begin(), data.end());
    return targets;
  }

  // What we give for one of the content's targets; none for a target we do not offer.
  std::optional<Reply> reply_for(const Held& held, Atom target) const {
    if (const auto* kept = std::get_if<Kept>(&held.content)) {
      const auto found = std::ranges::find(kept->targets, target);
      if (found == kept->targets.end()) {
        return std::nullopt;
      }
      const auto index = static_cast<std::size_t>(found - kept->targets.begin());
      const auto& data = kept->contents.targets[index];
      return Reply{kept->types[index], data.format, data.bytes};
    }
    const auto& text = std::get<std::string>(held.content);
    if (target == atoms_.utf8 || target == atoms_.text) {
      return Reply{atoms_.utf8, 8, text};
    }
    if (target == atoms_.plain_utf8) {
      return Reply{target, 8, text};
    }
    if (target == XA_STRING || target == atoms_.plain) {
      return Reply{target, 8, utf8_to_latin1(text)};
    }
    return std::nullopt;
  }

  std::optional<std::string> text_of(const Held& held) const {
    if (const auto* text = std::get_if<std::string>(&held.content)) {
      return *text;
    }
    for (const Atom target : {atoms_.utf8, atoms_.plain_utf8, XA_STRING}) {
      auto reply = reply_for(held, target);
      if (reply && reply->format == 8) {
        return target == XA_STRING ? latin1_to_utf8(reply->bytes) : std::move(reply->bytes);
      }
    }
    return std::nullopt;
  }

  // What we hold, as another owner's contents would be read.
  std::optional<SelectionContents> contents_of(const Held& held) const {
    if (const auto* kept = std::get_if<Kept>(&held.content)) {
      return kept->contents;
    }
    SelectionContents contents;
    std::vector<Atom> targets = data_targets(held);
    std::vector<Atom> types;
    for (const Atom target : targets) {
      auto reply = reply_for(held, target);
      types.push_back(reply->type);
      contents.targets.push_back(SelectionTarget{{}, {}, reply->format, std::move(reply->bytes)});
    }
    name_targets(contents, targets, types);
    return contents;
  }

  // Writes the answer for `target` of what we hold on `selection` into the requestor's property;
  // false when we refuse.
  bool answer(Window requestor, Atom selection, Atom target, Atom property, Held& held) {
    Display* d = display_.get();
    if (target == atoms_.targets) {
      const auto targets = offered_targets(held);
      XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets.data()),
                      static_cast<int>(targets.size()));
      return true;
    }
    if (target == atoms_.timestamp) {
      const long time = static_cast<long>(held.since);
      XChangeProperty(d, requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&time), 1);
      return true;
    }
    auto reply = reply_for(held, target);
    if (!reply) {
      return false;
    }
    if (send(requestor, property, std::move(*reply))) {
      held.given[requestor].insert(target);
    } else {
      auto& transfer = outgoing_[{requestor, property}];
      transfer.selection = selection;
      transfer.target = target;
      transfer.since = held.since;
    }
    return true;
  }

  // Answers a request for several targets at once (MULTIPLE), as the clipboard managers of the
  // desktops copy what SAVE_TARGETS names: each pair of a target and a property in the
  // requestor's property is answered into that property, and a target we refuse gets None for
  // its property there. False when the request names no such pairs.
  bool answer_multiple(const XSelectionRequestEvent& request, Held& held) {
    Display* d = display_.get();
    const auto named =
        read_property(request.requestor, request.property, atoms_.atom_pair, whole_property, false);
    if (!named || named->type != atoms_.atom_pair || named->format != 32 ||
        named->bytes.size() % (2 * sizeof(long)) != 0) {
      return false;
    }
    auto pairs = atoms_of(named->bytes);
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
      const Atom target = pairs[i];
      const Atom property = pairs[i + 1];
      if (target == atoms_.multiple || property == None ||
          !answer(request.requestor, request.selection, target, property, held)) {
        pairs[i + 1] = None;
      }
    }
    XChangeProperty(d, request.requestor, request.property, atoms_.atom_pair, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
    return true;
  }

  void serve(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const auto held = held_.find(request.selection);
    if (held != held_.end() &&
        (request.time == CurrentTime || request.time >= held->second.since)) {
      // Obsolete clients name no property; the target then serves as the property.
      const Atom property = request.property != None ? request.property : request.target;
      const bool answered = request.target == atoms_.multiple
                                ? request.property != None && answer_multiple(request, held->second)
                                : answer(request.requestor, request.selection, request.target,
                                         property, held->second);
      if (answered) {
        reply.property = property;
      }
    }
    XEvent event{};
    event.xselection = reply;
    XSendEvent(display_.get(), request.requestor, False, NoEventMask, &event);
  }

  // Puts the reply into the requestor's property: whole (true), or announced for a transfer in
  // chunks (false).
  bool send(Window requestor, Atom property, Reply reply) {
    Display* d = display_.get();
    const std::size_t unit = item_size(reply.format).value_or(1);
    if (reply.bytes.size() <= chunk_) {
      XChangeProperty(d, requestor, property, reply.type, reply.format, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(reply.bytes.data()),
                      static_cast<int>(reply.bytes.size() / unit));
      return true;
    }
    listen_to(requestor, PropertyChangeMask);
    // The size announced is in bytes as they travel: four per 32-bit item.
    const long size = static_cast<long>(reply.bytes.size() / unit * (reply.format / 8));
    XChangeProperty(d, requestor, property, atoms_.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    outgoing_[{requestor, property}] = Outgoing{std::move(reply), 0, Clock::now()};
    return false;
  }

  void continue_transfer(Window requestor, Atom property) {
    const auto found = outgoing_.find({requestor, property});
    if (found == outgoing_.end()) {
      return;
    }
    auto& transfer = found->second;
    const auto& reply = transfer.reply;
    const std::size_t unit = item_size(reply.format).value_or(1);
    const std::size_t length =
        std::min(chunk_ - chunk_ % unit, reply.bytes.size() - transfer.offset);
    XChangeProperty(display_.get(), requestor, property, reply.type, reply.format, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(reply.bytes.data() + transfer.offset),
                    static_cast<int>(length / unit));
    transfer.offset += length;
    transfer.last_step = Clock::now();
    if (length == 0) {
      // The empty chunk ends the transfer: the requestor has it all, of what we still hold, if
      // we do.
      const auto held = held_.find(transfer.selection);
      if (held != held_.end() && held->second.since == transfer.since) {
        held->second.given[requestor].insert(transfer.target);
      }
      outgoing_.erase(found);
    }
  }

  void drop_stale_transfers() {
    std::erase_if(outgoing_, [](const auto& entry) {
      return Clock::now() - entry.second.last_step > stale_transfer;
    });
  }

  // True once the selection a read watches has changed hands since the read began.
  bool moved_on(const Bounds& bounds) {
    return bounds.watched != None && changes_[bounds.watched] != bounds.changes;
  }

  // Waits for an event that `wanted` accepts, handling every other event meanwhile. Gives up
  // at the time limit, when `stop` says so after an event, or at once when the clipboard is
  // closing.
  std::optional<XEvent> wait_for(const std::function<bool(const XEvent&)>& wanted,
                                 std::chrono::milliseconds limit,
                                 const std::function<bool()>& stop = {}) {
    Display* d = display_.get();
    const auto deadline = Clock::now() + limit;
    while (true) {
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (wanted(event)) {
          return event;
        }
        handle(event);
        if (stop && stop()) {
          return std::nullopt;
        }
      }
      end_late_images();
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms || giving_up()) {
        return std::nullopt;
      }
      std::array<pollfd, 2> fds{{{ConnectionNumber(d), POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
      ::poll(fds.data(), fds.size(), poll_timeout(left + 1ms));
      if ((fds[1].revents & POLLIN) != 0) {
        drain_wake();
      }
    }
  }

  Atom next_property() {
    const Atom property = atoms_.properties[next_property_];
    next_property_ = (next_property_ + 1) % property_count;
    return property;
  }

  // Takes a property out of the turn of requests while its owner may still write into it (a
  // transfer we gave up, an answer that did not come in time, an image on its way): what it writes
  // later must not land in a later request's answer. A spare property takes its place.
  void retire_property(Atom property) {
    for (auto& slot : atoms_.properties) {
      if (slot == property) {
        slot = spare_property();
      }
    }
  }

  // Takes the property of a request we stopped waiting for out of the turn: an owner that
  // answers after the limit writes into it, and must not write into a later request's answer.
  void give_up_answer(const Unanswered& request) {
    retire_property(request.property);
    watch_for_late_answer(request);
  }

  // The late answer to a retired request tells us its owner is done with the property, which can
  // then be used again. One that never comes leaves it retired.
  void watch_for_late_answer(const Unanswered& request) {
    if (unanswered_.size() == unanswered_watched) {
      unanswered_.pop_front();
    }
    unanswered_.push_back(request);
  }

  // True when `notify` is the late answer to a request given up on: its property is released,
  // unless the answer is to come in chunks (its owner goes on writing once the announcement is
  // deleted; the property stays retired).
  bool take_late_answer(const XSelectionEvent& notify) {
    if (notify.requestor != window_) {
      return false;
    }
    const auto late = std::ranges::find_if(unanswered_, [&](const Unanswered& request) {
      // A refusal names no property: only its time tells which request it answers.
      const bool ours = notify.property == None ? notify.time == request.time
                                                : notify.property == request.property;
      return ours && notify.selection == request.selection && notify.target == request.target;
    });
    if (late == unanswered_.end()) {
      return false;
    }
    if (notify.property == None || !announces_chunks(late->property)) {
      release_property(late->property);
    }
    unanswered_.erase(late);
    return true;
  }

  bool announces_chunks(Atom property) {
    const auto announced = read_property(window_, property, AnyPropertyType, 0, false);
    return announced && announced->type == atoms_.incr;
  }

  // A property no request uses: one released, else a new one. The X server keeps every atom
  // until it resets, so the ones made are used again rather than made anew for each image.
  Atom spare_property() {
    if (!spare_properties_.empty()) {
      const Atom property = spare_properties_.back();
      spare_properties_.pop_back();
      return property;
    }
    const auto name = "BRISEL_CLIPBOARD_" + std::to_string(property_count + properties_made_++);
    return XInternAtom(display_.get(), name.c_str(), False);
  }

  // A retired property whose owner has written its last into it becomes a spare.
  void release_property(Atom property) {
    XDeleteProperty(display_.get(), window_, property);
    spare_properties_.push_back(property);
  }

  // A timestamp of the server, from a property change on our window (ICCCM forbids
  // CurrentTime for taking a selection).
  Time server_time() {
    Display* d = display_.get();
    XChangeProperty(d, window_, atoms_.time_probe, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(d);
    const auto event = wait_for(
        [this](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window_ &&
                 e.xproperty.atom == atoms_.time_probe;
        },
        answer_limit_);
    return event ? event->xproperty.time : CurrentTime;
  }

  std::optional<Received> take_property(Atom property) {
    return read_property(window_, property, AnyPropertyType, whole_property, true);
  }

  // Up to `length` 32-bit units of a property of `window`, deleted once read with `remove`
  // (which the server does only when it is of `type`, or any type with AnyPropertyType, and read
  // whole). None when the window has no such property; of another type than asked, its type
  // and format without its bytes.
  std::optional<Received> read_property(Window window, Atom property, Atom type, long length,
                                        bool remove) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display_.get(), window, property, 0, length, remove ? True : False, type,
                           &actual, &format, &items, &after, &data);
    const XPtr<unsigned char> owner(data);
    if (status != Success || actual == None) {
      return std::nullopt;
    }
    Received received{actual, format, {}};
    if (data != nullptr) {
      received.bytes.assign(reinterpret_cast<const char*>(data),
                            items * item_size(format).value_or(1));
    }
    return received;
  }

  bool property_event(const XEvent& e, Atom property, int state) const {
    return e.type == PropertyNotify && e.xproperty.window == window_ &&
           e.xproperty.atom == property && e.xproperty.state == state;
  }

  // True for the owner's answer to our request for `target` into `property` made at `time`.
  // A late answer to an earlier request differs in one of them (owners echo the request's
  // time; one that answers CurrentTime is judged by the target and property alone).
  bool answers(const XEvent& e, Atom selection, Atom target, Atom property, Time time) const {
    if (e.type != SelectionNotify || e.xselection.requestor != window_ ||
        e.xselection.selection != selection || e.xselection.target != target) {
      return false;
    }
    const bool our_property = e.xselection.property == property || e.xselection.property == None;
    const bool our_time = e.xselection.time == time || e.xselection.time == CurrentTime;
    return our_property && our_time;
  }

  // The owner's answer for one target: none when it refuses, an error when it does not answer
  // within `bounds` or brings more bytes than they leave.
  std::expected<std::optional<Received>, std::string> convert(Atom selection, Atom target,
                                                              const Bounds& bounds) {
    Display* d = display_.get();
    const Atom property = next_property();
    XDeleteProperty(d, window_, property);
    const Time time = server_time();
    XConvertSelection(d, selection, target, property, window_, time);
    XFlush(d);
    return receive(selection, target, property, time, bounds);
  }

  // The answer to our request for `target` into `property` made at `time` (see convert).
  std::expected<std::optional<Received>, std::string> receive(Atom selection, Atom target,
                                                              Atom property, Time time,
                                                              const Bounds& bounds) {
    const auto notify =
        wait_for([&](const XEvent& e) { return answers(e, selection, target, property, time); },
                 bounds.next_wait(), [&] { return moved_on(bounds); });
    if (!notify) {
      give_up_answer({selection, target, property, time});
      return std::unexpected(no_answer_error());
    }
    if (notify->xselection.property == None) {
      return std::optional<Received>();
    }
    auto first = take_property(property);
    if (first && first->type == atoms_.incr) {
      // The owner announces at least as many bytes as it will send.
      long announced = 0;
      std::memcpy(&announced, first->bytes.data(), std::min(first->bytes.size(), sizeof announced));
      auto whole = static_cast<unsigned long>(announced) > bounds.bytes_left
                       ? std::unexpected(too_large_error())
                       : receive_incrementally(property, bounds);
      if (!whole) {
        retire_property(property);
      }
      return whole;
    }
    if (first && first->bytes.size() > bounds.bytes_left) {
      return std::unexpected(too_large_error());
    }
    return first;
  }

  std::expected<std::optional<Received>, std::string> receive_incrementally(Atom property,
                                                                            const Bounds& bounds) {
    Received whole;
    while (true) {
      const auto step =
          wait_for([&](const XEvent& e) { return property_event(e, property, PropertyNewValue); },
                   bounds.next_wait(), [&] { return moved_on(bounds); });
      if (!step) {
        return std::unexpected(std::string("the clipboard owner stopped sending"));
      }
      auto chunk = take_property(property);
      if (!chunk) {
        continue;
      }
      // The type is the first chunk's: the empty one that ends the transfer may be all there is.
      if (whole.type == None) {
        whole.type = chunk->type;
        whole.format = chunk->format;
      }
      if (chunk->bytes.empty()) {
        return std::optional(std::move(whole));
      }
      if (chunk->bytes.size() > bounds.bytes_left - whole.bytes.size()) {
        return std::unexpected(too_large_error());
      }
      whole.bytes += chunk->bytes;
    }
  }

  // The targets the owner offers; none when it refuses to say, an error when it does not answer.
  std::expected<std::optional<std::vector<Atom>>, std::string> read_targets(Atom selection,
                                                                            const Bounds& bounds) {
    auto received = convert(selection, atoms_.targets, bounds);
    if (!received) {
      return std::unexpected(received.error());
    }
    if (!*received || (*received)->format != 32) {
      return std::optional<std::vector<Atom>>();
    }
    return std::optional(atoms_of((*received)->bytes));
  }

  // The offered targets that carry content, each once, in the owner's order, with one image
  // format (see one_image_format). Fails when naming them would outlast the read.
  std::expected<std::vector<NamedTarget>, std::string> contents_targets(
      const std::vector<Atom>& offered, const Bounds& bounds) const {
    std::vector<NamedTarget> targets;
    std::set<Atom> seen{None};
    for (const Atom atom : offered) {
      if (!seen.insert(atom).second) {
        continue;
      }
      if (bounds.next_wait() <= 0ms) {
        return std::unexpected(std::string("the clipboard owner offers too many targets"));
      }
      auto name = atom_name(atom);
      if (!name.empty() && !is_meta_target(name)) {
        targets.push_back({atom, std::move(name)});
      }
    }
    return one_image_format(targets);
  }

  // The name of an atom; empty for one the server does not know (a protocol error, which this
  // connection ignores). One request per atom, never XGetAtomNames: once the server refuses one
  // of its atoms, Xlib pairs the names that follow with the wrong atoms, and caches them so.
  std::string atom_name(Atom atom) const {
    const XPtr<char> name(XGetAtomName(display_.get(), atom));
    return name ? std::string(name.get()) : std::string();
  }

  void name_targets(SelectionContents& contents, const std::vector<Atom>& targets,
                    const std::vector<Atom>& types) const {
    for (std::size_t i = 0; i < contents.targets.size(); ++i) {
      contents.targets[i].name = atom_name(targets[i]);
      contents.targets[i].type = atom_name(types[i]);
    }
  }

  DisplayPtr display_;
  std::chrono::milliseconds answer_limit_;
  std::size_t keep_limit_;
  Atoms atoms_{};
  Window window_ = None;
  std::size_t chunk_ = chunk_cap;
  int wake_fd_ = -1;
  std::mutex mutex_;
  std::deque<Job> jobs_;
  bool closing_ = false;
  bool stopping_ = false;
  std::thread thread_;
  // Thread-only state.
  std::map<Atom, Held> held_;
  // When we last took each selection, whether we still hold it or not.
  std::map<Atom, Time> taken_at_;
  // The text each selection was last swapped for.
  std::map<Atom, std::string> pasted_;
  std::size_t next_property_ = 0;
  // The properties made beyond the first ones, and those of them no request uses now.
  std::size_t properties_made_ = 0;
  std::vector<Atom> spare_properties_;
  bool handing_over_ = false;
  std::map<std::pair<Window, Atom>, Outgoing> outgoing_;
  std::list<PendingImage> pending_images_;
  std::deque<Unanswered> unanswered_;
  // The XFixes event of a selection that changed hands, and how many times each changed.
  int owner_change_event_ = -1;
  std::map<Atom, std::uint64_t> changes_;
  std::optional<std::uint32_t> client_bits_;
};

X11Clipboard::X11Clipboard(std::chrono::milliseconds answer_limit, std::size_t keep_limit) {
  auto display = open_display();
  if (!display) {
    open_error_ = display.error();
    return;
  }
  owner_ = std::make_unique<Owner>(std::move(*display), answer_limit, keep_limit);
}

X11Clipboard::~X11Clipboard() = default;

ClipboardError X11Clipboard::unavailable() const {
  return {ClipboardFault::unavailable, open_error_};
}

std::expected<void, ClipboardError> X11Clipboard::open() {
  if (!owner_) {
    return std::unexpected(unavailable());
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> X11Clipboard::read_text(
    Selection selection) {
  if (!owner_) {
    return std::unexpected(open_error_);
  }
  return owner_->call([this, selection] { return owner_->read_text(selection); });
}

std::expected<std::optional<SelectionContents>, std::string> X11Clipboard::read_contents(
    Selection selection, const ReadLimits& limits) {
  if (!owner_) {
    return std::unexpected(open_error_);
  }
  return owner_->call(
      [this, selection, &limits] { return owner_->read_contents(selection, limits); });
}

std::expected<HeldBefore, ClipboardError> X11Clipboard::swap_text(Selection selection,
                                                                  const std::string& text,
                                                                  const ReadLimits& limits) {
  if (!owner_) {
    return std::unexpected(unavailable());
  }
  return owner_->call(
      [this, selection, &text, &limits] { return owner_->swap_text(selection, text, limits); });
}

std::expected<void, ClipboardError> X11Clipboard::write_text(const std::string& text) {
  if (!owner_) {
    return std::unexpected(unavailable());
  }
  return owner_->call([this, &text] { return owner_->take(text); });
}

std::expected<void, ClipboardError> X11Clipboard::write_primary_text(const std::string& text) {
  if (!owner_) {
    return std::unexpected(unavailable());
  }
  return owner_->call([this, &text] { return owner_->take_primary(text); });
}

std::expected<void, ClipboardError> X11Clipboard::write_contents(
    Selection selection, const SelectionContents& contents) {
  if (!owner_) {
    return std::unexpected(unavailable());
  }
  return owner_->call(
      [this, selection, &contents] { return owner_->take_contents(selection, contents); });
}

std::expected<void, ClipboardError> X11Clipboard::restore_contents(
    Selection selection, const SelectionContents& contents) {
  if (!owner_) {
    return std::unexpected(unavailable());
  }
  return owner_->call(
      [this, selection, &contents] { return owner_->take_contents_back(selection, contents); });
}

std::expected<void, std::string> X11Clipboard::hand_to_manager() {
  if (!owner_) {
    return std::unexpected(open_error_);
  }
  // A paste in progress holds our text on the clipboard until it has put the user's copy back.
  const auto turn = take_turn();
  return owner_->call([this] { return owner_->hand_to_manager(); });
}

std::expected<void, ClipboardError> X11Clipboard::clear() {
  if (!owner_) {
    return std::unexpected(unavailable());
  }
  return owner_->call([this] { return owner_->clear(); });
}

}  // namespace brisel::platform::linux_x11
