#include "update/updater.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "shell/update_install.hpp"
#include "support/files.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/minisign_signer.hpp"
#include "support_code/run_task.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::update {
namespace {

using support::Json;
using test::base64;

// The development service's update feed and package, signed with a key pair of the test's own,
// and the update check wired to a pending-update slot of its own.
class UpdaterTest : public ::testing::Test {
 protected:
  test::DevService service;
  test::MinisignSigner signer;
  state::Locked<std::optional<state::PendingUpdate>> pending{std::nullopt};
  runtime::asio::thread_pool pool{2};
  int tray_rebuilds = 0;
  std::vector<std::string> emitted;
  UpdateAccess access{pending,
                      service.base_url() + "/download/latest.json",
                      signer.public_key_setting(),
                      "1.0.0",
                      pool,
                      [this] { ++tray_rebuilds; },
                      [this](const std::string& payload) { emitted.push_back(payload); }};

  std::string feed(const std::string& version, const std::string& signature,
                   const std::string& notes = R"("Better")") const {
    return R"({"version":")" + version + R"(","notes":)" + notes +
           R"(,"platforms":{"linux-x86_64":{"url":")" + service.base_url() +
           R"(/download/brisel.bin","signature":")" + base64(signature) + R"("}}})";
  }

  void publish(const Json& members) const { service.control_at("/__control/update", members); }

  std::expected<std::optional<UpdateInfo>, std::string> check() {
    return test::run_task(download_update(access));
  }
};

TEST_F(UpdaterTest, EachFeedAndPackageFaultLeavesNothingPending) {
  const std::string package = "new program bytes";
  const test::MinisignSigner stranger;
  struct Case {
    const char* name;
    Json members;
    std::string error;  // empty: no update, no error
  };
  const std::vector<Case> cases = {
      {"older", {{"feed", feed("0.9.0", signer.sign(package))}, {"package", base64(package)}}, ""},
      {"equal", {{"feed", feed("1.0.0", signer.sign(package))}, {"package", base64(package)}}, ""},
      {"another key",
       {{"feed", feed("1.1.0", stranger.sign(package))}, {"package", base64(package)}},
       "the update was signed with another key"},
      {"wrongly signed",
       {{"feed", feed("1.1.0", signer.sign("other bytes"))}, {"package", base64(package)}},
       "the update's signature does not match"},
      {"unsigned",
       {{"feed", R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":"u"}}})"}},
       "the update feed is malformed: the platform entry has no \"signature\" string"},
      {"malformed", {{"feed", "{\"version\":"}}, "the update feed is malformed: "},
      {"no linux entry",
       {{"feed", R"({"version":"1.1.0","platforms":{"windows-x86_64":{}}})"}},
       "the update feed has no entry for linux-x86_64"},
      {"feed missing", {{"feed", nullptr}}, "Update feed request failed with status: 404"},
      {"package 404",
       {{"feed", feed("1.1.0", signer.sign(package))}, {"packageStatus", 404}},
       "Download request failed with status: 404"},
      {"truncated package",
       {{"feed", feed("1.1.0", signer.sign(package))},
        {"package", base64(package)},
        {"cutPackage", true}},
       "Download failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.members);
    const auto result = check();
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, std::nullopt);
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    }
    EXPECT_FALSE(pending.copy());
    EXPECT_EQ(tray_rebuilds, 0);
    EXPECT_TRUE(emitted.empty());
  }
}

TEST_F(UpdaterTest, UnreachableFeedAndMissingKeyAreErrors) {
  access.feed_url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/latest.json";
  auto result = check();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Could not fetch the update feed: ")) << result.error();

  // Without a built-in key nothing is downloaded or kept.
  access.feed_url = service.base_url() + "/download/latest.json";
  access.public_key.clear();
  publish({{"feed", feed("1.1.0", signer.sign("x"))}, {"package", base64("x")}});
  service.control({{"action", "clearRequests"}});
  result = check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no update public key is built in");
  for (const auto& request : service.requests()) EXPECT_NE(request["route"], "updatePackage");
  EXPECT_FALSE(pending.copy());
}

// Quitting never waits for the network: a download in progress (here one whose answer never
// comes) ends once the fetches are stopped, and later ones fail at once.
TEST_F(UpdaterTest, StoppedFetchesEndADownloadInProgress) {
  const std::string package = "new program bytes";
  publish({{"feed", feed("1.1.0", signer.sign(package))}, {"package", base64(package)}});
  service.fault("updatePackage", {{"delayMs", 120000}});
  auto checking = std::async(std::launch::async, [this] { return check(); });
  for (int i = 0; i < 200; ++i) {
    bool asked = false;
    for (const auto& request : service.requests()) asked |= request["route"] == "updatePackage";
    if (asked) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  access.stop_fetches();
  ASSERT_EQ(checking.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the download went on after the fetches were stopped";
  const auto result = checking.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Download failed: the program is quitting");
  EXPECT_FALSE(pending.copy());
  const auto later = check();
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "Could not fetch the update feed: the program is quitting");
}

TEST_F(UpdaterTest, NewerSignedUpdateIsKeptAnnouncedAndInstalls) {
  std::string package = "#!/bin/sh\necho new\n";
  package += std::string(100000, 'x');  // more than one read of the transfer
  publish({{"feed", feed("1.1.0", signer.sign(package), "null")}, {"package", base64(package)}});

  const auto result = check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (UpdateInfo{"1.1.0", std::nullopt}));
  EXPECT_EQ(emitted, std::vector<std::string>{R"({"version":"1.1.0","notes":null})"});
  EXPECT_EQ(tray_rebuilds, 1);
  EXPECT_EQ(pending_update_info(pending), (UpdateInfo{"1.1.0", std::nullopt}));

  // Pending already: answered from memory, no request, no event.
  service.control({{"action", "clearRequests"}});
  EXPECT_EQ(check().value(), (UpdateInfo{"1.1.0", std::nullopt}));
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(emitted.size(), 1u);

  // Installing writes exactly the verified bytes over the executable.
  test::TempDir folder;
  const auto executable = folder.path() / "parlwise-brisel";
  ASSERT_TRUE(support::write_file(executable, "old", support::FileMode::standard));
  const auto update = pending.with([](auto& slot) { return std::exchange(slot, std::nullopt); });
  ASSERT_TRUE(update);
  ASSERT_TRUE(shell::install_executable(executable, update->bytes));
  EXPECT_EQ(support::read_file(executable).value(), package);
}

}  // namespace
}  // namespace brisel::update
