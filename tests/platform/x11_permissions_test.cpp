#include "platform/linux/x11_permissions.hpp"

#include "support_code/scoped_env.hpp"
#include "support_code/xvfb_server.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace brisel::platform::linux_x11 {
namespace {

using test::ScopedEnv;

TEST(X11Permissions, NoDisplayGrantsNothingButTheMicrophone) {
  const ScopedEnv display("DISPLAY", ":65000");
  X11Permissions permissions;
  EXPECT_EQ(permissions.microphone_permission(), "granted");
  EXPECT_FALSE(permissions.accessibility_granted());
  EXPECT_FALSE(permissions.input_monitoring_granted());
}

TEST(X11Permissions, AServerWithXTestAndXInputGrantsInput) {
  if (!test::XvfbServer::available()) {
    GTEST_SKIP() << "Xvfb is not installed";
  }
  const test::XvfbServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const ScopedEnv display("DISPLAY", server.display());
  X11Permissions permissions;
  EXPECT_TRUE(permissions.accessibility_granted());
  EXPECT_TRUE(permissions.input_monitoring_granted());

  // The answer is kept: later calls (every snapshot) open no connection, so a display that
  // can no longer be reached does not change it.
  const ScopedEnv gone("DISPLAY", ":65000");
  EXPECT_TRUE(permissions.accessibility_granted());
  EXPECT_TRUE(permissions.input_monitoring_granted());
}

}  // namespace
}  // namespace brisel::platform::linux_x11
