#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "speech/session.hpp"

namespace brisel::devservice::speech {

// The running sessions of the speech service. Each connection is served on a thread of its own
// with the key and the named scripts as they are when it starts; the threads of ended sessions
// are joined as new ones start. Stopping ends every open session and joins every thread.
class SessionPool {
 public:
  explicit SessionPool(std::string api_key, Scripts scripts = {});
  ~SessionPool();
  SessionPool(const SessionPool&) = delete;
  SessionPool& operator=(const SessionPool&) = delete;

  // Names a script for the sessions that start from now on.
  void add_script(std::string name, Script script);

  // From now on sessions accept the speech keys of grants (and no other), each for what its
  // grant allows.
  void accept_grants(GrantLookup grant_of);

  // From now on sessions with nothing chosen recognise their audio as free English speech.
  void recognise_free_speech();

  // Takes over an accepted connection, from any executor. With `tls` the session starts with
  // the TLS handshake; `upgrade` is the upgrade request when the caller has read it already.
  void serve(tcp::socket socket, runtime::asio::ssl::context* tls,
             std::optional<UpgradeRequest> upgrade = std::nullopt);

  // The records of the first `count` sessions once they have ended, or fewer on timeout.
  std::vector<SessionRecord> wait_for_sessions(std::size_t count,
                                               std::chrono::milliseconds timeout);

  void stop();

 private:
  struct Running {
    std::jthread thread;
    bool ended = false;
  };

  void run(tcp::socket socket, runtime::asio::ssl::context* tls,
           std::optional<UpgradeRequest> upgrade, const SessionSettings& settings,
           std::list<Running>::iterator self);
  std::list<Running> take_ended();

  const std::string api_key_;
  // Sockets taken over live here; they are used only by blocking calls on their own thread.
  runtime::asio::io_context context_;

  std::mutex mutex_;
  std::condition_variable ended_;
  bool stopping_ = false;
  std::shared_ptr<const Scripts> scripts_;
  GrantLookup grant_of_;
  bool free_speech_ = false;
  std::set<int> open_sockets_;
  std::vector<SessionRecord> records_;
  std::list<Running> sessions_;
};

}  // namespace brisel::devservice::speech
