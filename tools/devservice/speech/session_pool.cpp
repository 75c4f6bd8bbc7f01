/*
 * Runs each connection on its own thread and collects a record when it ends. One mutex guards the
 * settings, the open descriptors, the records and the thread list; blocking session work and joins
 * happen outside it, because a session needs the mutex to finish. Settings are copied when a
 * session starts, so later changes do not reach it.
 */
#include "speech/session_pool.hpp"

#include <sys/socket.h>

namespace brisel::devservice::speech {
namespace {

namespace asio = runtime::asio;
using boost::system::error_code;

}  // namespace

SessionPool::SessionPool(std::string api_key, Scripts scripts)
    : api_key_(std::move(api_key)), scripts_(std::make_shared<const Scripts>(std::move(scripts))) {}

SessionPool::~SessionPool() { stop(); }

void SessionPool::add_script(std::string name, Script script) {
  std::lock_guard lock(mutex_);
  // Copy on write: running sessions keep the map they started with.
  auto scripts = std::make_shared<Scripts>(*scripts_);
  (*scripts)[std::move(name)] = std::move(script);
  scripts_ = std::move(scripts);
}

void SessionPool::accept_grants(GrantLookup grant_of) {
  std::lock_guard lock(mutex_);
  grant_of_ = std::move(grant_of);
}

void SessionPool::recognise_free_speech() {
  std::lock_guard lock(mutex_);
  free_speech_ = true;
}

void SessionPool::serve(tcp::socket socket, asio::ssl::context* tls,
                        std::optional<UpgradeRequest> upgrade) {
  error_code ec;
  // Assigning a raw descriptor needs its protocol, so this is read before the release. The
  // descriptor then moves from the caller's io_context to the pool's.
  const auto protocol = socket.local_endpoint(ec).protocol();
  tcp::socket own(context_);
  if (!ec) own.assign(protocol, socket.release(ec), ec);
  // A socket that an asynchronous server used may still be in non-blocking mode.
  if (!ec) own.native_non_blocking(false, ec);
  if (ec) return;  // the peer has gone already

  std::list<Running> ended;
  std::lock_guard lock(mutex_);
  ended = take_ended();
  // A connection that comes after the stop is closed by the destructor of `own`; stop() has
  // already gone through the descriptors and would not wake it.
  if (stopping_) return;
  open_sockets_.insert(own.native_handle());
  // The list entry comes first because the thread carries an iterator to it, through which it
  // later reports its end.
  const auto self = sessions_.emplace(sessions_.end());
  self->thread =
      std::jthread([this, s = std::move(own), tls, u = std::move(upgrade),
                    settings = SessionSettings{api_key_, scripts_, grant_of_, free_speech_},
                    self]() mutable { run(std::move(s), tls, std::move(u), settings, self); });
}  // `ended` joins the threads of ended sessions once the lock is released

void SessionPool::run(tcp::socket socket, asio::ssl::context* tls,
                      std::optional<UpgradeRequest> upgrade, const SessionSettings& settings,
                      std::list<Running>::iterator self) {
  SessionRecord record;
  if (tls != nullptr) {
    asio::ssl::stream<tcp::socket&> stream(socket, *tls);
    record = serve_speech_session(stream, settings);
  } else {
    record = serve_speech_session(socket, settings, std::move(upgrade));
  }
  std::lock_guard lock(mutex_);
  // Removed under the same lock as the close, so stop() cannot shut down a descriptor number that
  // the system has since given to something else.
  open_sockets_.erase(socket.native_handle());
  error_code ignored;
  socket.close(ignored);
  records_.push_back(std::move(record));
  // Set last, under the lock: from here on the thread may be joined, and it has almost nothing
  // left to do.
  self->ended = true;
  ended_.notify_all();
}

std::list<SessionPool::Running> SessionPool::take_ended() {
  std::list<Running> ended;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // Taken before the splice, after which `it` belongs to the other list and would lead through
    // that one.
    const auto next = std::next(it);
    if (it->ended) ended.splice(ended.end(), sessions_, it);
    it = next;
  }
  return ended;
}

std::vector<SessionRecord> SessionPool::wait_for_sessions(std::size_t count,
                                                          std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The wait releases the mutex, so sessions can add their records. All records so far are
  // returned, in order of ending, which may be more than `count`.
  ended_.wait_for(lock, timeout, [&] { return records_.size() >= count; });
  return records_;
}

void SessionPool::stop() {
  std::list<Running> sessions;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting the descriptors down wakes every blocked read.
    for (const int descriptor : open_sockets_) {
      ::shutdown(descriptor, SHUT_RDWR);
    }
    // Moving the list keeps its nodes, so the iterators held by running threads stay valid. A
    // second call finds the list empty and joins nothing.
    sessions = std::move(sessions_);
  }
  sessions.clear();  // joins
}

}  // namespace brisel::devservice::speech
