#include "auth/browser_sign_in.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "auth/loopback_url.hpp"
#include "backend/service_fixture.hpp"
#include "support/files.hpp"

namespace brisel::auth {
namespace {

using runtime::asio::ip::tcp;
using support::Json;

// What the sign-in asked the browser to open.
struct SignInLink {
  std::string url;
  std::uint16_t port = 0;
  std::string state;
  std::string challenge;
};

SignInLink read_link(const std::string& url) {
  SignInLink link;
  link.url = url;
  const auto values = decode_form(url.substr(url.find('?') + 1));
  link.port = static_cast<std::uint16_t>(std::stoul(last_form_value(values, "port").value()));
  link.state = last_form_value(values, "state").value();
  link.challenge = last_form_value(values, "challenge").value();
  return link;
}

tcp::endpoint loopback(std::uint16_t port) {
  return {runtime::asio::ip::address_v4::loopback(), port};
}

// Sends the bytes on a connection and reads the answer to its end.
std::string exchange(tcp::socket& socket, const std::vector<std::string>& pieces) {
  for (const auto& piece : pieces) {
    runtime::asio::write(socket, runtime::asio::buffer(piece));
    if (&piece != &pieces.back()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string answer;
  boost::system::error_code error;
  runtime::asio::read(socket, runtime::asio::dynamic_buffer(answer), error);
  return answer;
}

// Sends the bytes as one connection and reads the answer to its end.
std::string send_request(std::uint16_t port, const std::vector<std::string>& pieces) {
  runtime::asio::io_context context;
  tcp::socket socket(context);
  socket.connect(loopback(port));
  return exchange(socket, pieces);
}

// Whether the other side closed the connection within the time, sending nothing.
bool closed_within(tcp::socket& socket, std::chrono::milliseconds patience) {
  pollfd readable{socket.native_handle(), POLLIN, 0};
  if (::poll(&readable, 1, static_cast<int>(patience.count())) != 1) return false;
  char byte = 0;
  return ::recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT) == 0;
}

// How many connections wait in the backlog of the loopback listener on the port, not yet taken
// by the program (for a listener, /proc/net/tcp shows its backlog as its receive queue).
std::optional<std::size_t> backlog_of(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char local[16] = {};
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues;
    fields >> slot >> address >> remote >> state >> queues;
    if (address == local && state == "0A") {
      return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
  }
  return std::nullopt;
}

// Whether the connection is open with nothing to read.
bool still_open(tcp::socket& socket) {
  char byte = 0;
  return ::recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

// Idle connections of another user to a loopback port, kept coming until the object goes: as
// many at once as asked, each replaced by a new one as soon as the listener closes it. Made on a
// thread of their own that takes that user's identity for its sockets, which needs root.
constexpr uid_t kNobody = 65534;

class ForeignFlood {
 public:
  ForeignFlood(std::uint16_t port, uid_t user, std::size_t at_once)
      : stop_(::eventfd(0, EFD_CLOEXEC)),
        thread_([this, port, user, at_once] { run(port, user, at_once); }) {}
  ~ForeignFlood() {
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
  }
  ForeignFlood(const ForeignFlood&) = delete;
  ForeignFlood& operator=(const ForeignFlood&) = delete;

  // Waits until the first `count` connections were made, or the flood failed to start.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    made_.wait(lock, [&] { return failed_ || count_ >= count; });
    return !failed_;
  }

 private:
  void run(std::uint16_t port, uid_t user, std::size_t at_once) {
    ::setfsuid(user);
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event stopping{EPOLLIN, {.fd = stop_}};
    if (static_cast<uid_t>(::setfsuid(user)) != user || epoll < 0 ||
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, stop_, &stopping) != 0) {
      const std::lock_guard lock(mutex_);
      failed_ = true;
      made_.notify_all();
      return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::set<int> open;
    for (bool stopped = false; !stopped;) {
      while (open.size() < at_once) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        open.insert(fd);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        epoll_event closing{EPOLLRDHUP, {.fd = fd}};
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &closing);
        const std::lock_guard lock(mutex_);
        ++count_;
        made_.notify_all();
      }
      std::array<epoll_event, 64> events{};
      const int ready = ::epoll_wait(epoll, events.data(), events.size(), -1);
      for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == stop_) {
          stopped = true;
        } else {
          ::close(events[i].data.fd);
          open.erase(events[i].data.fd);
        }
      }
    }
    for (const int fd : open) ::close(fd);
    ::close(epoll);
  }

  int stop_;
  std::mutex mutex_;
  std::condition_variable made_;
  std::size_t count_ = 0;
  bool failed_ = false;
  std::thread thread_;
};

std::string get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

class BrowserSignInTest : public test::ServiceFixture {
 protected:
  ~BrowserSignInTest() override {
    if (browser.joinable()) browser.join();
  }

  // Runs a sign-in whose "browser" runs `script` on a thread of its own with the link. Each
  // connection may take `connection_limit` for its request head: short, so that a head cut off
  // is answered soon, but a request sent in pieces must arrive within it.
  std::expected<void, std::string> sign_in_with(
      std::function<void(const SignInLink&)> script,
      std::chrono::milliseconds limit = std::chrono::seconds(60),
      std::chrono::milliseconds connection_limit = std::chrono::milliseconds(300)) {
    BrowserSignIn sign_in{
        shared_access,
        service.base_url(),
        [this, script](const std::string& url) -> std::expected<void, std::string> {
          link = read_link(url);
          browser = std::thread([script, copy = link] { script(copy); });
          return {};
        },
        [this] { ++windows_shown; },
        limit,
        connection_limit};
    auto result = test::run_task(sign_in_with_browser(std::move(sign_in)));
    if (browser.joinable()) browser.join();
    return result;
  }

  // A code that the token exchange accepts for this sign-in.
  std::string registered_code(const SignInLink& signing_in, const std::string& code = "c-1") const {
    service.control({{"action", "addCode"}, {"code", code}, {"challenge", signing_in.challenge}});
    return code;
  }

  SignInLink link;
  std::thread browser;
  std::atomic<int> windows_shown{0};
};

TEST_F(BrowserSignInTest, StrayRequestsAreAnsweredAndTheRealCallbackSignsIn) {
  std::map<std::string, std::string> answers;
  const auto result = sign_in_with(
      [&](const SignInLink& l) {
        runtime::asio::io_context context;
        tcp::socket idle(context);  // a speculative connection that never sends a byte
        idle.connect(loopback(l.port));
        answers["favicon"] = send_request(l.port, {get("/favicon.ico")});
        answers["forged"] = send_request(l.port, {get("/callback?state=forged&code=x")});
        answers["no code"] = send_request(l.port, {get("/callback?state=" + l.state)});
        const std::string code = registered_code(l);
        answers["real"] = send_request(l.port, {"GET /callback?state=" + l.state + "&co",
                                                "de=" + code + " HTTP/1.1\r\n", "\r\n"});
      },
      std::chrono::seconds(60), std::chrono::seconds(2));  // room for the pieces' gaps under load
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(answers["favicon"],
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 9\r\nCache-Control: no-store\r\nConnection: close\r\n\r\nNot found");
  EXPECT_TRUE(answers["forged"].starts_with("HTTP/1.1 400 Bad Request\r\n"));
  EXPECT_NE(answers["forged"].find("doesn't match"), std::string::npos);
  EXPECT_NE(answers["no code"].find("Missing sign-in code."), std::string::npos);
  EXPECT_TRUE(answers["real"].starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(answers["real"].find("<h1>You're signed in</h1>"), std::string::npos);

  // The browser went to the sign-in page with the three values in order.
  EXPECT_TRUE(link.url.starts_with(service.base_url() +
                                   "/desktop-auth?port=" + std::to_string(link.port) +
                                   "&state=" + link.state + "&challenge="));
  EXPECT_EQ(link.state.size(), 32u);
  EXPECT_EQ(link.challenge.size(), 43u);

  // The code went to the token exchange with the verifier behind the challenge.
  const auto requests = service.requests();
  ASSERT_EQ(routes(), std::vector<std::string>{"token"});
  EXPECT_EQ(requests[0]["authorization"], nullptr);
  const Json body = Json::parse(requests[0]["body"].get<std::string>());
  EXPECT_EQ(body.begin().key(), "code");
  EXPECT_EQ(body["code"], "c-1");
  EXPECT_EQ(code_challenge(body["codeVerifier"].get<std::string>()), link.challenge);

  const auto account = auth.copy();
  ASSERT_TRUE(account.access_token);
  EXPECT_EQ(store.token(), account.access_token);
  EXPECT_EQ(account.user->userId, "dev-user");
  EXPECT_EQ(events, 1);
  EXPECT_EQ(windows_shown, 1);
}

TEST_F(BrowserSignInTest, IdleConnectionsNeverHoldUpTheCallback) {
  // More idle connections than are served at once, each allowed far longer than the whole
  // sign-in: only connections served side by side, the oldest making room, let the callback in.
  const auto result = sign_in_with(
      [&](const SignInLink& l) {
        runtime::asio::io_context context;
        std::vector<tcp::socket> idle;
        for (std::size_t i = 0; i < 3 * kCallbackConnections; ++i) {
          idle.emplace_back(context).connect(loopback(l.port));
        }
        send_request(l.port, {get("/callback?state=" + l.state + "&code=" + registered_code(l))});
      },
      std::chrono::seconds(20), std::chrono::seconds(60));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(auth.copy().access_token);
}

TEST_F(BrowserSignInTest, OneConnectionMoreThanAreHeldClosesTheOldest) {
  bool oldest_closed = false;
  bool next_open = false;
  std::string answer;
  const auto result = sign_in_with(
      [&](const SignInLink& l) {
        runtime::asio::io_context context;
        std::vector<tcp::socket> idle;
        for (std::size_t i = 0; i <= kCallbackConnections; ++i) {
          idle.emplace_back(context).connect(loopback(l.port));
        }
        // Each may stay far longer than the test: only the most the listener holds closes one.
        oldest_closed = closed_within(idle.front(), std::chrono::seconds(30));
        next_open = still_open(idle[1]);  // no further connection waits for room
        answer = send_request(l.port,
                              {get("/callback?state=" + l.state + "&code=" + registered_code(l))});
      },
      std::chrono::seconds(60), std::chrono::seconds(60));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(oldest_closed);
  EXPECT_TRUE(next_open);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
}

TEST_F(BrowserSignInTest, AFloodOfConnectionsNeverDropsABrowserThatSendsAMomentLater) {
  // The browser connects, then a local process opens many more connections than are held, and
  // only then does the browser send its request: within the grace, its connection is its own.
  std::string answer;
  const auto result = sign_in_with(
      [&](const SignInLink& l) {
        runtime::asio::io_context context;
        tcp::socket slow(context);
        slow.connect(loopback(l.port));
        const std::size_t flooding = 3 * kCallbackConnections;
        std::vector<tcp::socket> flood;
        for (std::size_t i = 0; i < flooding; ++i) {
          flood.emplace_back(context).connect(loopback(l.port));
        }
        // Sent once the program has taken in as many as it holds beside the browser's: one
        // more closes the oldest, unless it is young.
        while (backlog_of(l.port).value_or(0) > flooding - (kCallbackConnections - 1)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        answer =
            exchange(slow, {get("/callback?state=" + l.state + "&code=" + registered_code(l))});
      },
      std::chrono::seconds(30), std::chrono::seconds(60));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_TRUE(auth.copy().access_token);
}

TEST_F(BrowserSignInTest, AFloodOfAnotherUserNeverHoldsUpTheCallback) {
  if (::geteuid() != 0) GTEST_SKIP() << "connections of another user need root to make";
  // Idle connections of another user, coming for as long as the sign-in runs: more than the
  // listener would serve in its whole time limit if it took them like the browser's.
  const std::chrono::seconds limit(30);
  const std::size_t flooding = 2 * kCallbackConnections * (limit / kCallbackConnectionGrace);
  // Room for the flood's descriptors, given back at the end.
  rlimit descriptors{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
  const rlimit before = descriptors;
  descriptors.rlim_cur = std::max<rlim_t>(descriptors.rlim_cur, 2 * flooding);
  descriptors.rlim_max = std::max(descriptors.rlim_max, descriptors.rlim_cur);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &descriptors), 0);
  bool flooded = false;
  std::string answer;
  const auto result = sign_in_with(
      [&](const SignInLink& l) {
        ForeignFlood flood(l.port, kNobody, flooding);
        flooded = flood.wait_for(flooding);
        if (flooded) {
          answer = send_request(
              l.port, {get("/callback?state=" + l.state + "&code=" + registered_code(l))});
        }
      },
      limit, std::chrono::seconds(60));
  ::setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_TRUE(flooded);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_TRUE(auth.copy().access_token);
}

TEST_F(BrowserSignInTest, AHeadCutOffByTheConnectionLimitIsABadRequest) {
  std::string answer;
  const auto result = sign_in_with([&](const SignInLink& l) {
    answer = send_request(l.port, {"GET /callback?state=" + l.state + "&code=c HTTP/1.1\r\n"});
    send_request(l.port, {get("/callback?state=" + l.state + "&code=" + registered_code(l))});
  });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(answer,
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 11\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
            "Bad request");
  EXPECT_EQ(routes(), std::vector<std::string>{"token"}) << "the cut-off code was not exchanged";
}

TEST_F(BrowserSignInTest, EndingsWithoutASignIn) {
  struct Case {
    const char* name;
    std::function<void(test::DevService&)> prepare;
    std::function<std::string(const SignInLink&, test::DevService&)> query;
    std::string error;
  };
  const auto with_code = [](const SignInLink& l, test::DevService& s) {
    s.control({{"action", "addCode"}, {"code", "c"}, {"challenge", l.challenge}});
    return "state=" + l.state + "&code=c";
  };
  const std::vector<Case> cases = {
      {"cancelled", [](auto&) {},
       [](const SignInLink& l, auto&) { return "state=" + l.state + "&error=access_denied"; },
       "Sign-in was cancelled."},
      {"failed", [](auto&) {},
       [](const SignInLink& l, auto&) { return "error=server_error&state=" + l.state; },
       "Sign-in failed: server_error"},
      {"unknown code", [](auto&) {},
       [](const SignInLink& l, auto&) { return "state=" + l.state + "&code=never-issued"; },
       "Unknown code or wrong verifier"},
      {"expired",
       [](test::DevService& s) {
         s.fault("token", {{"status", 401}});
       },
       with_code, state::t("error.signInExpired")},
      {"server down",
       [](test::DevService& s) {
         s.fault("token", {{"status", 503}, {"json", {{"message", "Maintenance"}}}});
       },
       with_code, "Maintenance"},
      {"undecodable answer",
       [](test::DevService& s) {
         s.fault("token", {{"status", 200}, {"json", Json::object()}});
       },
       with_code, "Unexpected response: missing field `accessToken` in struct TokenResponse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.control({{"action", "reset"}});
    c.prepare(service);
    std::string answer;
    const auto result = sign_in_with([&](const SignInLink& l) {
      answer = send_request(l.port, {get("/callback?" + c.query(l, service))});
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_EQ(auth.copy(), state::AuthState{});
    EXPECT_EQ(store.writes(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "secrets.json"));
    EXPECT_EQ(events, 0);
    EXPECT_EQ(windows_shown, 0);
    // The listener is gone with the sign-in.
    runtime::asio::io_context context;
    tcp::socket probe(context);
    boost::system::error_code refused;
    probe.connect(loopback(link.port), refused);
    EXPECT_TRUE(refused);
  }
}

TEST_F(BrowserSignInTest, NoCallbackTimesOutAndClosesThePort) {
  const auto result = sign_in_with([](const SignInLink&) {}, std::chrono::milliseconds(300));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Sign-in timed out. Please try again.");
  runtime::asio::io_context context;
  tcp::socket probe(context);
  boost::system::error_code refused;
  probe.connect(loopback(link.port), refused);
  EXPECT_TRUE(refused);
}

TEST_F(BrowserSignInTest, SaveFailureKeepsTheAccountInMemoryOnly) {
  store.set_failing(true);
  const auto result = sign_in_with([&](const SignInLink& l) {
    send_request(l.port, {get("/callback?state=" + l.state + "&code=" + registered_code(l))});
  });
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Could not save ")) << result.error();
  EXPECT_TRUE(auth.copy().access_token);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(windows_shown, 0);
}

TEST_F(BrowserSignInTest, OpenerAndWebAddressFailures) {
  BrowserSignIn refused{shared_access, service.base_url(),
                        [](const std::string&) -> std::expected<void, std::string> {
                          return std::unexpected(std::string("no browser"));
                        },
                        [] {}};
  auto result = test::run_task(sign_in_with_browser(std::move(refused)));
  EXPECT_EQ(result.error(), "Couldn't open your browser: no browser");

  bool opened = false;
  BrowserSignIn bad_site{shared_access, "not a url",
                         [&](const std::string&) -> std::expected<void, std::string> {
                           opened = true;
                           return {};
                         },
                         [] {}};
  result = test::run_task(sign_in_with_browser(std::move(bad_site)));
  EXPECT_TRUE(result.error().starts_with("Invalid web URL: ")) << result.error();
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace brisel::auth
