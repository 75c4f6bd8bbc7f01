/*
 * Checks that values fixed at build time (the version, the web site base and the update key) come
 * out unchanged where the program passes them on: the page snapshot, the app manifest and the
 * backend client's user agent. Both tests build the snapshot and the manifest afresh, the snapshot
 * from default settings and an empty history store.
 */
#include "support/build_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/client.hpp"
#include "shell/manifest.hpp"
#include "state/history.hpp"
#include "state/settings.hpp"
#include "state/snapshot.hpp"
#include "support/json.hpp"

namespace brisel::support {
namespace {

// Fixed answers keep the snapshot independent of what the machine running the test has granted.
class GrantedPermissions final : public platform::Permissions {
 public:
  std::string microphone_permission() override { return "granted"; }
  bool accessibility_granted() override { return true; }
  bool input_monitoring_granted() override { return true; }
};

// The snapshot as the pages receive it.
Json snapshot_json() {
  const state::AppState app(state::app_paths_in("/nowhere"), state::default_settings(), {},
                            std::make_shared<state::HistoryStore>());
  GrantedPermissions permissions;
  return parse_json(state::write_snapshot_json(state::build_snapshot(app, permissions))).value();
}

TEST(BuildSettings, SnapshotManifestAndUserAgentCarryTheOneVersion) {
  const auto manifest = shell::build_app_manifest(shell::PageAssets::embedded());
  const std::string user_agent = backend::backend_client_settings().user_agent;
  const std::string product_word = "ParlwiseBrisel/";
  ASSERT_TRUE(user_agent.starts_with(product_word)) << user_agent;

  // The user agent gives all that follows its slash, so anything appended after the version fails
  // the comparison too.
  const std::vector<std::string> versions{snapshot_json()["version"].get<std::string>(),
                                          manifest.product.version, manifest.package.version,
                                          user_agent.substr(product_word.size())};
  // The version is spelled out, so a new one has to be entered here as well.
  EXPECT_THAT(versions, ::testing::Each(std::string("0.5.0")));
}

TEST(BuildSettings, WebSiteBaseReachesTheSnapshotAndTheUpdateFeed) {
  const std::string base(build_settings.web_base_url);
  // The feed address adds a path that starts with a slash; a base ending in one would double it.
  EXPECT_FALSE(base.ends_with('/'));
  EXPECT_EQ(snapshot_json()["webBaseUrl"].get<std::string>(), base);
  const auto manifest = shell::build_app_manifest(shell::PageAssets::embedded());
  EXPECT_EQ(manifest.updater.endpoints, std::vector<std::string>{base + "/download/latest.json"});
  EXPECT_EQ(manifest.updater.pubkey, std::string(build_settings.update_pubkey));
}

}  // namespace
}  // namespace brisel::support
