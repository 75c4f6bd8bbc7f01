#include "platform/linux/x11_clipboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <variant>

#include "platform/linux/x11_display.hpp"
#include "support/unicode_text.hpp"

namespace brisel::platform::linux_x11 {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long another owner may take to answer one step of a transfer. A busy desktop can keep a
// responsive owner from answering for a good part of a second; only a hung one takes longer.
constexpr auto answer_limit = 3000ms;
// An incremental transfer to a requestor that stopped reading is given up after this.
constexpr auto stale_transfer = 10s;
constexpr std::size_t chunk_cap = 256 * 1024;

struct Atoms {
  Atom clipboard, targets, timestamp, multiple, incr, utf8, text, plain_utf8, plain, property,
      time_probe;
};

Atoms intern_atoms(Display* display) {
  const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  return Atoms{atom("CLIPBOARD"),  atom("TARGETS"),
               atom("TIMESTAMP"),  atom("MULTIPLE"),
               atom("INCR"),       atom("UTF8_STRING"),
               atom("TEXT"),       atom("text/plain;charset=utf-8"),
               atom("text/plain"), atom("BRISEL_CLIPBOARD"),
               atom("BRISEL_TIME")};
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

// The bytes of an image as the X server carries them.
std::string_view image_bytes(const ClipboardImage& image) {
  return {reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size()};
}

// A reply too large for one property, sent in chunks as the requestor deletes each one.
struct Outgoing {
  Atom type = None;
  std::string bytes;
  std::size_t offset = 0;
  Clock::time_point last_step;
};

// A property read from our window: its type, format and bytes (format-32 items as longs).
struct Received {
  Atom type = None;
  int format = 0;
  std::string bytes;
};

}  // namespace

class X11Clipboard::Owner {
 public:
  explicit Owner(DisplayPtr display) : display_(std::move(display)) {
    Display* d = display_.get();
    atoms_ = intern_atoms(d);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
    const long max_request =
        XExtendedMaxRequestSize(d) > 0 ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
    chunk_ = std::min<std::size_t>(chunk_cap, static_cast<std::size_t>(max_request) * 4 / 2);
    XFlush(d);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "brisel-clipboard");
      loop();
    });
  }

  ~Owner() {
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

  // Runs `work` on the clipboard thread and waits for its result.
  template <class F>
  auto call(F work) -> decltype(work()) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.emplace_back([&task] { task(); });
    }
    wake();
    return result.get();
  }

  // The operations below run on the clipboard thread only.

  std::expected<std::optional<std::string>, std::string> read_text() {
    if (we_own()) {
      const auto* text = std::get_if<std::string>(&*owned_);
      return text != nullptr ? std::optional(*text) : std::nullopt;
    }
    if (XGetSelectionOwner(display_.get(), atoms_.clipboard) == None) {
      return std::optional<std::string>();
    }
    const auto targets = read_targets();
    const auto offers = [&](Atom atom) {
      return std::ranges::find(targets, atom) != targets.end();
    };
    for (const Atom utf8_target : {atoms_.utf8, atoms_.plain_utf8}) {
      if (targets.empty() || offers(utf8_target)) {
        auto received = convert(utf8_target);
        if (!received) {
          return std::unexpected(received.error());
        }
        if (*received) {
          return std::optional(std::move((*received)->bytes));
        }
      }
    }
    if (targets.empty() || offers(XA_STRING)) {
      auto received = convert(XA_STRING);
      if (!received) {
        return std::unexpected(received.error());
      }
      if (*received) {
        return std::optional(latin1_to_utf8((*received)->bytes));
      }
    }
    return std::optional<std::string>();
  }

  std::expected<std::optional<ClipboardImage>, std::string> read_image() {
    if (we_own()) {
      const auto* image = std::get_if<ClipboardImage>(&*owned_);
      return image != nullptr ? std::optional(*image) : std::nullopt;
    }
    if (XGetSelectionOwner(display_.get(), atoms_.clipboard) == None) {
      return std::optional<ClipboardImage>();
    }
    const auto target = image_target(read_targets());
    if (!target) {
      return std::optional<ClipboardImage>();
    }
    auto received = convert(target->first);
    if (!received) {
      return std::unexpected(received.error());
    }
    if (!*received) {
      return std::optional<ClipboardImage>();
    }
    const auto& bytes = (*received)->bytes;
    return ClipboardImage{target->second, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
  }

  std::expected<void, std::string> take(ClipboardContent content) {
    const Time time = server_time();
    XSetSelectionOwner(display_.get(), atoms_.clipboard, window_, time);
    if (XGetSelectionOwner(display_.get(), atoms_.clipboard) != window_) {
      return std::unexpected(std::string("the X server did not give us the clipboard"));
    }
    owned_ = std::move(content);
    owned_since_ = time;
    return {};
  }

  std::expected<void, std::string> clear() {
    XSetSelectionOwner(display_.get(), atoms_.clipboard, None, server_time());
    // The server must have dropped the owner before the caller goes on: the next reader may be
    // another connection that asks the server right away.
    XSync(display_.get(), False);
    owned_.reset();
    return {};
  }

 private:
  void wake() const {
    const std::uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof one);
  }

  bool we_own() const {
    return owned_ && XGetSelectionOwner(display_.get(), atoms_.clipboard) == window_;
  }

  void loop() {
    Display* d = display_.get();
    while (true) {
      std::deque<std::function<void()>> jobs;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) {
          return;
        }
        jobs.swap(jobs_);
      }
      for (auto& job : jobs) {
        job();
      }
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        handle(event);
      }
      drop_stale_transfers();
      XFlush(d);
      std::array<pollfd, 2> fds{{{ConnectionNumber(d), POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
      ::poll(fds.data(), fds.size(), outgoing_.empty() ? -1 : 1000);
      if ((fds[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        (void)::read(wake_fd_, &count, sizeof count);
      }
    }
  }

  void handle(XEvent& event) {
    switch (event.type) {
      case SelectionRequest:
        serve(event.xselectionrequest);
        break;
      case SelectionClear:
        if (event.xselectionclear.selection == atoms_.clipboard) {
          owned_.reset();
        }
        break;
      case PropertyNotify:
        if (event.xproperty.state == PropertyDelete) {
          continue_transfer(event.xproperty.window, event.xproperty.atom);
        }
        break;
      default:
        break;
    }
  }

  std::vector<Atom> offered_targets() const {
    std::vector<Atom> targets{atoms_.targets, atoms_.timestamp};
    if (const auto* image = std::get_if<ClipboardImage>(&*owned_)) {
      targets.push_back(XInternAtom(display_.get(), image->mime_type.c_str(), False));
    } else {
      targets.insert(targets.end(),
                     {atoms_.utf8, atoms_.plain_utf8, XA_STRING, atoms_.text, atoms_.plain});
    }
    return targets;
  }

  // Writes the answer to a request into the requestor's property; false when we refuse.
  bool answer(const XSelectionRequestEvent& request, Atom property) {
    Display* d = display_.get();
    const Atom target = request.target;
    if (target == atoms_.targets) {
      const auto targets = offered_targets();
      XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets.data()),
                      static_cast<int>(targets.size()));
      return true;
    }
    if (target == atoms_.timestamp) {
      const long time = static_cast<long>(owned_since_);
      XChangeProperty(d, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&time), 1);
      return true;
    }
    if (const auto* image = std::get_if<ClipboardImage>(&*owned_)) {
      if (target == XInternAtom(d, image->mime_type.c_str(), False)) {
        send(request.requestor, property, target, image_bytes(*image));
        return true;
      }
      return false;
    }
    const auto& text = std::get<std::string>(*owned_);
    if (target == atoms_.utf8 || target == atoms_.text) {
      send(request.requestor, property, atoms_.utf8, text);
      return true;
    }
    if (target == atoms_.plain_utf8) {
      send(request.requestor, property, target, text);
      return true;
    }
    if (target == XA_STRING || target == atoms_.plain) {
      send(request.requestor, property, target, utf8_to_latin1(text));
      return true;
    }
    return false;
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
    const bool current = request.time == CurrentTime || request.time >= owned_since_;
    if (request.selection == atoms_.clipboard && owned_ && current) {
      // Obsolete clients name no property; the target then serves as the property.
      const Atom property = request.property != None ? request.property : request.target;
      if (answer(request, property)) {
        reply.property = property;
      }
    }
    XEvent event{};
    event.xselection = reply;
    XSendEvent(display_.get(), request.requestor, False, NoEventMask, &event);
  }

  void send(Window requestor, Atom property, Atom type, std::string_view bytes) {
    Display* d = display_.get();
    if (bytes.size() <= chunk_) {
      XChangeProperty(d, requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()));
      return;
    }
    XSelectInput(d, requestor, PropertyChangeMask);
    const long size = static_cast<long>(bytes.size());
    XChangeProperty(d, requestor, property, atoms_.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    outgoing_[{requestor, property}] = Outgoing{type, std::string(bytes), 0, Clock::now()};
  }

  void continue_transfer(Window requestor, Atom property) {
    const auto found = outgoing_.find({requestor, property});
    if (found == outgoing_.end()) {
      return;
    }
    auto& transfer = found->second;
    const std::size_t length = std::min(chunk_, transfer.bytes.size() - transfer.offset);
    XChangeProperty(display_.get(), requestor, property, transfer.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(transfer.bytes.data() + transfer.offset),
                    static_cast<int>(length));
    transfer.offset += length;
    transfer.last_step = Clock::now();
    if (length == 0) {
      outgoing_.erase(found);
    }
  }

  void drop_stale_transfers() {
    std::erase_if(outgoing_, [](const auto& entry) {
      return Clock::now() - entry.second.last_step > stale_transfer;
    });
  }

  // Waits for an event that `wanted` accepts, handling every other event meanwhile.
  std::optional<XEvent> wait_for(const std::function<bool(const XEvent&)>& wanted,
                                 std::chrono::milliseconds limit) {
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
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) {
        return std::nullopt;
      }
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
    }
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
        answer_limit);
    return event ? event->xproperty.time : CurrentTime;
  }

  std::optional<Received> take_property() {
    Display* d = display_.get();
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(d, window_, atoms_.property, 0, 0x1FFFFFFF, True,
                                          AnyPropertyType, &type, &format, &items, &after, &data);
    const XPtr<unsigned char> owner(data);
    if (status != Success || type == None) {
      return std::nullopt;
    }
    const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    Received received{type, format, {}};
    if (data != nullptr) {
      received.bytes.assign(reinterpret_cast<const char*>(data), items * unit);
    }
    return received;
  }

  bool property_event(const XEvent& e, int state) const {
    return e.type == PropertyNotify && e.xproperty.window == window_ &&
           e.xproperty.atom == atoms_.property && e.xproperty.state == state;
  }

  // The owner's answer for one target: none when it refuses, an error when it does not answer.
  std::expected<std::optional<Received>, std::string> convert(Atom target) {
    Display* d = display_.get();
    XDeleteProperty(d, window_, atoms_.property);
    XConvertSelection(d, atoms_.clipboard, target, atoms_.property, window_, CurrentTime);
    XFlush(d);
    const auto notify = wait_for(
        [this](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                 e.xselection.selection == atoms_.clipboard;
        },
        answer_limit);
    if (!notify) {
      return std::unexpected(std::string("the clipboard owner did not answer"));
    }
    if (notify->xselection.property == None) {
      return std::optional<Received>();
    }
    auto first = take_property();
    if (!first || first->type != atoms_.incr) {
      return first;
    }
    return receive_incrementally();
  }

  std::expected<std::optional<Received>, std::string> receive_incrementally() {
    Received whole;
    while (true) {
      const auto step = wait_for(
          [this](const XEvent& e) { return property_event(e, PropertyNewValue); }, answer_limit);
      if (!step) {
        return std::unexpected(std::string("the clipboard owner stopped sending"));
      }
      auto chunk = take_property();
      if (!chunk) {
        continue;
      }
      if (chunk->bytes.empty()) {
        return std::optional(std::move(whole));
      }
      whole.type = chunk->type;
      whole.format = chunk->format;
      whole.bytes += chunk->bytes;
    }
  }

  std::vector<Atom> read_targets() {
    auto received = convert(atoms_.targets);
    std::vector<Atom> targets;
    if (!received || !*received || (*received)->format != 32) {
      return targets;
    }
    const auto& bytes = (*received)->bytes;
    targets.resize(bytes.size() / sizeof(long));
    for (std::size_t i = 0; i < targets.size(); ++i) {
      long value = 0;
      std::memcpy(&value, bytes.data() + i * sizeof(long), sizeof(long));
      targets[i] = static_cast<Atom>(value);
    }
    return targets;
  }

  // The image format to ask for: PNG when offered, else the first image type.
  std::optional<std::pair<Atom, std::string>> image_target(const std::vector<Atom>& targets) {
    std::optional<std::pair<Atom, std::string>> first;
    for (const Atom atom : targets) {
      const XPtr<char> name(XGetAtomName(display_.get(), atom));
      if (!name || std::strncmp(name.get(), "image/", 6) != 0) {
        continue;
      }
      if (std::strcmp(name.get(), "image/png") == 0) {
        return std::pair{atom, std::string(name.get())};
      }
      if (!first) {
        first = std::pair{atom, std::string(name.get())};
      }
    }
    return first;
  }

  DisplayPtr display_;
  Atoms atoms_{};
  Window window_ = None;
  std::size_t chunk_ = chunk_cap;
  int wake_fd_ = -1;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
  // Thread-only state.
  std::optional<ClipboardContent> owned_;
  Time owned_since_ = CurrentTime;
  std::map<std::pair<Window, Atom>, Outgoing> outgoing_;
};

X11Clipboard::X11Clipboard() {
  auto display = open_display();
  if (!display) {
    open_error_ = display.error();
    return;
  }
  owner_ = std::make_unique<Owner>(std::move(*display));
}

X11Clipboard::~X11Clipboard() = default;

std::expected<void, std::string> X11Clipboard::open() {
  if (!owner_) {
    return std::unexpected(open_error_);
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> X11Clipboard::read_text() {
  if (!owner_) {
    return std::unexpected(open_error_);
  }
  return owner_->call([this] { return owner_->read_text(); });
}

std::expected<std::optional<ClipboardImage>, std::string> X11Clipboard::read_image() {
  if (!owner_) {
    return std::unexpected(open_error_);
  }
  return owner_->call([this] { return owner_->read_image(); });
}

std::expected<void, std::string> X11Clipboard::write_text(const std::string& text) {
  if (!owner_) {
    return std::unexpected(open_error_);
  }
  return owner_->call([this, &text] { return owner_->take(text); });
}

std::expected<void, std::string> X11Clipboard::write_image(const ClipboardImage& image) {
  if (!owner_) {
    return std::unexpected(open_error_);
  }
  return owner_->call([this, &image] { return owner_->take(image); });
}

std::expected<void, std::string> X11Clipboard::clear() {
  if (!owner_) {
    return std::unexpected(open_error_);
  }
  return owner_->call([this] { return owner_->clear(); });
}

}  // namespace brisel::platform::linux_x11
