#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio_host/pulse/connection.hpp"
#include "support_code/pulse_daemon.hpp"

namespace brisel::audio_host::pulse {
namespace {

using namespace std::chrono_literals;

// A server that is away is tried again after waits that grow, not on every call; once it
// answers, the waits start over.
TEST(PulseClient, WaitsLongerAfterEachFailedConnection) {
  if (!test::PulseDaemon::binary_available()) {
    GTEST_SKIP() << "pulseaudio is not installed";
  }
  test::PulseDaemon daemon;
  ASSERT_EQ(daemon.error(), "");
  daemon.use_in_this_process();
  daemon.stop();

  int attempts = 0;
  Clock::time_point now{};
  Client client(
      "test",
      [&attempts](const std::string& name) {
        ++attempts;
        return Connection::open(name, 1s);
      },
      [&now] { return now; });
  const auto calls_at = [&](Clock::duration at) {
    now = Clock::time_point{} + at;
    return client.connection().has_value();
  };

  EXPECT_FALSE(calls_at(0ms));
  EXPECT_FALSE(calls_at(249ms));
  EXPECT_EQ(attempts, 1);
  EXPECT_FALSE(calls_at(250ms));
  EXPECT_FALSE(calls_at(749ms));
  EXPECT_EQ(attempts, 2);
  EXPECT_FALSE(calls_at(750ms));  // then 1 s, then 2 s at most
  EXPECT_FALSE(calls_at(1'750ms));
  EXPECT_FALSE(calls_at(3'750ms));
  EXPECT_FALSE(calls_at(5'749ms));
  EXPECT_EQ(attempts, 5);

  ASSERT_TRUE(daemon.start());
  EXPECT_FALSE(calls_at(5'749ms)) << "tried before its time";
  now = Clock::time_point{} + 5'750ms;
  const auto connection = client.connection();
  ASSERT_TRUE(connection);
  EXPECT_EQ(attempts, 6);

  daemon.stop();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((*connection)->ready() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(calls_at(5'750ms));  // the lost connection is replaced at once...
  EXPECT_FALSE(calls_at(5'999ms));  // ...and the waits start again from the first
  EXPECT_EQ(attempts, 7);
  ASSERT_TRUE(daemon.start());
  EXPECT_TRUE(calls_at(6'000ms));
}

}  // namespace
}  // namespace brisel::audio_host::pulse
