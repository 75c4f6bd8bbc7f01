/*
 * Runs the update check against a development service that a test loads with a feed and a package,
 * then looks at what the check returned and what it left behind. A test signs package bytes, wraps
 * the signature in feed JSON, publishes both and only then calls the check, since the check reads
 * whatever the service offers at that moment. The pending slot, the tray counter and the list of
 * emitted payloads are shared between the fixture and the update code, so they show whether an
 * update was kept and announced. The tests at the end need no service: they compare the wording of
 * failures with the language tables.
 */
#include "update/updater.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "shell/update_install.hpp"
#include "state/i18n.hpp"
#include "support/files.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/locale_tables.hpp"
#include "support_code/minisign_signer.hpp"
#include "support_code/run_task.hpp"
#include "support_code/speech_streaming.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::update {
namespace {

using support::Json;
using test::base64;

// The development service's update feed and package, signed with a key pair of the test's own,
// and the update check wired to a pending-update slot of its own, as a build for the local
// service is.
class UpdaterTest : public ::testing::Test {
 protected:
  // Declaration order matters from here to `access`: its initialiser uses the service's address,
  // the signer's public key, the slot and the pool, and members are initialised in the order they
  // are declared.
  test::DevService service;
  test::MinisignSigner signer;
  support::SharedRef<state::Locked<std::optional<state::PendingUpdate>>> shared_pending =
      support::make_shared_ref<state::Locked<std::optional<state::PendingUpdate>>>(std::nullopt);
  state::Locked<std::optional<state::PendingUpdate>>& pending = *shared_pending;
  runtime::asio::thread_pool pool{2};
  int tray_rebuilds = 0;
  std::vector<std::string> emitted;
  // The running version is 1.0.0, so a feed offering 0.9.0 or 1.0.0 has nothing new and 1.1.0
  // does. The two callbacks only count and record, which lets a test assert that a failed check
  // announced nothing.
  UpdateAccess access{shared_pending,
                      service.base_url() + "/download/latest.json",
                      signer.public_key_setting(),
                      "1.0.0",
                      pool,
                      [this] { ++tray_rebuilds; },
                      [this](const std::string& payload) { emitted.push_back(payload); },
                      FetchRules{.allow_loopback_http = true}};  // the service is plain http

  // `notes` is spliced in as raw JSON, so the caller brings the quotes: the default yields a JSON
  // string, while "null" yields a JSON null. The version and the address go between quotes
  // unescaped. The signature is passed as the signer returns it and gets its base64 encoding here.
  // An empty `package_url` means the service's own package.
  std::string feed(const std::string& version, const std::string& signature,
                   const std::string& notes = R"("Better")",
                   const std::string& package_url = {}) const {
    const std::string url =
        package_url.empty() ? service.base_url() + "/download/brisel.bin" : package_url;
    return R"({"version":")" + version + R"(","notes":)" + notes +
           R"(,"platforms":{"linux-x86_64":{"url":")" + url + R"(","signature":")" +
           base64(signature) + R"("}}})";
  }

  void publish(const Json& members) const { service.control_at("/__control/update", members); }

  // The outcome, a failure as the log words it.
  std::expected<std::optional<UpdateInfo>, std::string> check() {
    auto result = test::run_task(download_update(access));
    // The log wording does not follow the UI language, so the tests can compare fixed English
    // strings.
    if (!result) return std::unexpected(update_error_log(result.error()));
    return std::move(*result);
  }
};

// All rows run on one fixture. A package kept by mistake would stay in the slot and answer the
// next row's check from memory, so the slot is examined after each row.
TEST_F(UpdaterTest, EachFeedAndPackageFaultLeavesNothingPending) {
  const std::string package = "new program bytes";
  const test::MinisignSigner stranger;
  struct Case {
    const char* name;
    Json members;
    // Compared as a prefix when not empty, so a row can stop before detail that comes from the
    // JSON parser or the network, as the malformed feed and the truncated package do.
    std::string error;  // empty: no update, no error
  };
  // In the first two rows the signature names 1.1.0 while the feed offers 0.9.0 or 1.0.0.
  // Verification would refuse that mismatch, so expecting no error also shows that the versions
  // are compared first.
  const std::vector<Case> cases = {
      {"older",
       {{"feed", feed("0.9.0", signer.sign_release(package, "1.1.0"))},
        {"package", base64(package)}},
       ""},
      {"equal",
       {{"feed", feed("1.0.0", signer.sign_release(package, "1.1.0"))},
        {"package", base64(package)}},
       ""},
      {"another key",
       {{"feed", feed("1.1.0", stranger.sign_release(package, "1.1.0"))},
        {"package", base64(package)}},
       "The update could not be verified: the update was signed with another key"},
      {"wrongly signed",
       {{"feed", feed("1.1.0", signer.sign_release("other bytes", "1.1.0"))},
        {"package", base64(package)}},
       "The update could not be verified: the update's signature does not match"},
      {"unsigned",
       {{"feed", R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":"u"}}})"}},
       "The update server's answer could not be read: the update feed is malformed: the platform "
       "entry has no \"signature\" string"},
      {"malformed",
       {{"feed", "{\"version\":"}},
       "The update server's answer could not be read: the update feed is malformed: "},
      {"no linux entry",
       {{"feed", R"({"version":"1.1.0","platforms":{"windows-x86_64":{}}})"}},
       "The update server's answer could not be read: the update feed has no entry for "
       "linux-x86_64"},
      {"feed missing", {{"feed", nullptr}}, "The update server answered with status 404."},
      {"package 404",
       {{"feed", feed("1.1.0", signer.sign_release(package, "1.1.0"))}, {"packageStatus", 404}},
       "The update download failed with status 404."},
      {"truncated package",
       {{"feed", feed("1.1.0", signer.sign_release(package, "1.1.0"))},
        {"package", base64(package)},
        {"cutPackage", true}},
       "Couldn't download the update: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.members);
    const auto result = check();
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      // A successful result that holds no update means there is nothing newer, which is distinct
      // from a failure.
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
  // The fixture's rules allow plain http on loopback, so this failure comes from the closed port
  // and not from the https rule, whose message starts with the same words.
  access.feed_url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/latest.json";
  auto result = check();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Couldn't reach the update server: ")) << result.error();

  // Without a built-in key nothing is downloaded or kept.
  access.feed_url = service.base_url() + "/download/latest.json";
  access.public_key.clear();
  publish({{"feed", feed("1.1.0", signer.sign_release("x", "1.1.0"))}, {"package", base64("x")}});
  // Cleared right before the check, so a package request found below can only come from that
  // check.
  service.control({{"action", "clearRequests"}});
  result = check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The update could not be verified: no update public key is built in");
  // Fetching the feed is allowed here; only a request for the package would break the rule.
  for (const auto& request : service.requests()) EXPECT_NE(request["route"], "updatePackage");
  EXPECT_FALSE(pending.copy());
}

// Quitting never waits for the network: a download in progress (here one whose answer never
// comes) ends once the fetches are stopped, and later ones fail at once.
TEST_F(UpdaterTest, StoppedFetchesEndADownloadInProgress) {
  const std::string package = "new program bytes";
  publish({{"feed", feed("1.1.0", signer.sign_release(package, "1.1.0"))},
           {"package", base64(package)}});
  // The two-minute delay is far longer than the ten seconds waited below, so the check can finish
  // in time only because the fetches were stopped.
  service.fault("updatePackage", {{"delayMs", 120000}});
  // The check blocks, so it needs a thread of its own. A future from std::async also waits in its
  // destructor, so if the assertion on `wait_for` fails, the test still does not return until the
  // check ends.
  auto checking = std::async(std::launch::async, [this] { return check(); });
  // Polls up to 200 times with 20 ms pauses, about four seconds, until the package has been
  // requested. Stopping earlier could hit the feed fetch instead, which fails with the other
  // wording, "Couldn't reach the update server".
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
  EXPECT_EQ(result.error(), "Couldn't download the update: the program is quitting");
  EXPECT_FALSE(pending.copy());
  // Stopping is lasting: a new check on the same access fails already at the feed, hence the
  // different message from the one above.
  const auto later = check();
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "Couldn't reach the update server: the program is quitting");
}

TEST_F(UpdaterTest, NewerSignedUpdateIsKeptAnnouncedAndInstalls) {
  std::string package = "#!/bin/sh\necho new\n";
  package += std::string(100000, 'x');  // more than one read of the transfer
  // Signed as releases are: the file's name and the version in the trusted comment.
  const std::string signature = signer.sign_release(package, "1.1.0", "brisel.bin");
  // The notes are a JSON null here, which must come out as an empty optional in the result and as
  // null in the emitted payload.
  publish({{"feed", feed("1.1.0", signature, "null")}, {"package", base64(package)}});

  const auto result = check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (UpdateInfo{"1.1.0", std::nullopt}));
  EXPECT_EQ(emitted, std::vector<std::string>{R"({"version":"1.1.0","notes":null})"});
  EXPECT_EQ(tray_rebuilds, 1);
  EXPECT_EQ(pending_update_info(pending), (UpdateInfo{"1.1.0", std::nullopt}));

  // Pending already: answered from memory, no request, no event.
  service.control({{"action", "clearRequests"}});
  // The feed still offers 1.1.0, so the result alone would not show where the answer came from;
  // the empty request list and the unchanged event count do.
  EXPECT_EQ(check().value(), (UpdateInfo{"1.1.0", std::nullopt}));
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(emitted.size(), 1u);

  // Installing writes exactly the verified bytes over the executable.
  test::TempDir folder;
  const auto executable = folder.path() / "parlwise-brisel";
  ASSERT_TRUE(support::write_file(executable, "old", support::FileMode::standard));
  // Takes the update out and leaves the slot empty within one call to `with`, so no copy of the
  // package stays pending while it is installed.
  const auto update = pending.with([](auto& slot) { return std::exchange(slot, std::nullopt); });
  ASSERT_TRUE(update);
  ASSERT_TRUE(shell::install_executable(executable, update->bytes));
  // The new content is 100,019 bytes over a file of three, and comparing the whole file catches
  // both a short write and leftovers.
  EXPECT_EQ(support::read_file(executable).value(), package);
}

// Whoever controls the feed or the package host offers an old, genuinely signed release as a
// newer version, under whatever address it likes: only a signature that names the offered
// version, in a field of its own, lets the package in.
TEST_F(UpdaterTest, AGenuinePackageOfAnotherReleaseIsNotTakenForTheOfferedOne) {
  // Each row signs these same bytes with the right key, so a refusal can only come from the
  // trusted comment: the version it names or the file it names.
  const std::string old_release = "the program of 0.4.0";
  const std::string download = service.base_url() + "/download/";
  const std::string not_offered = "the update's signature is for version ";
  const std::string no_version = "the update's signature names no version";
  struct Case {
    const char* name;
    std::string comment;  // the trusted comment the old release was signed with
    std::string url;      // where the feed offers it as 9.9.9
    std::string error;    // empty: taken as 9.9.9
  };
  // Fields are separated by tabs, and a field's name must match exactly, including case. The value
  // is compared whole, so both 9.9 and 9.9.90 fail against 9.9.9, and a leading space counts as
  // part of it. A file field, if present, must equal the last part of the address without its
  // query: brisel-9.9.9?mirror=2 matches brisel-9.9.9. Without a file field the address may end in
  // any name, as the last row shows.
  const std::vector<Case> cases = {
      {"the old release's own name", "timestamp:1\tfile:brisel-0.4.0\tversion:0.4.0",
       download + "brisel-0.4.0", not_offered + "0.4.0, not the offered 9.9.9"},
      {"the new version in the query", "timestamp:1\tfile:brisel-0.4.0\tversion:0.4.0",
       download + "brisel-0.4.0?v=9.9.9&version=9.9.9",
       not_offered + "0.4.0, not the offered 9.9.9"},
      {"no file field", "timestamp:1\tversion:0.4.0", download + "brisel-9.9.9",
       not_offered + "0.4.0, not the offered 9.9.9"},
      {"signed before versions were", "timestamp:1\tfile:brisel-0.4.0\thashed",
       download + "brisel-0.4.0", no_version},
      {"free text", "brisel 9.9.9, the latest release", download + "brisel-9.9.9", no_version},
      {"free text around the field", "release version:9.9.9 of brisel", download + "brisel-9.9.9",
       no_version},
      {"another field's name ending in it", "timestamp:1\tpreversion:9.9.9",
       download + "brisel-9.9.9", no_version},
      {"the name in capitals", "timestamp:1\tVersion:9.9.9", download + "brisel-9.9.9", no_version},
      {"the version as a prefix", "timestamp:1\tversion:9.9.90", download + "brisel-9.9.9",
       not_offered + "9.9.90, not the offered 9.9.9"},
      {"a prefix of the version", "timestamp:1\tversion:9.9", download + "brisel-9.9.9",
       not_offered + "9.9, not the offered 9.9.9"},
      {"a space before the version", "timestamp:1\tversion: 9.9.9", download + "brisel-9.9.9",
       not_offered + " 9.9.9, not the offered 9.9.9"},
      {"two versions", "timestamp:1\tversion:0.4.0\tversion:9.9.9", download + "brisel-9.9.9",
       "the update's signature names more than one version"},
      {"the offered version and another file", "timestamp:1\tfile:brisel-0.4.0\tversion:9.9.9",
       download + "brisel-9.9.9",
       "the update's signature is for another file (brisel-0.4.0) than the one offered "
       "(brisel-9.9.9)"},
      {"the offered version", "timestamp:1\tfile:brisel-9.9.9\tversion:9.9.9\thashed",
       download + "brisel-9.9.9?mirror=2", ""},
      {"the offered version among other fields", "timestamp:1\tversion:9.9.9\tsigned:release",
       download + "brisel", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An accepted row leaves its update in the slot, and the next check would return that one
    // without reading the new feed.
    pending.replace(std::nullopt);
    publish({{"feed", feed("9.9.9", signer.sign(old_release, true, c.comment), "null", c.url)},
             {"package", base64(old_release)}});
    const auto result = check();
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(pending.copy()->bytes, old_release);
    } else {
      // Calling `error()` on a result that holds a value is undefined, so a wrongly accepted
      // package is turned into a text that matches no expected message.
      EXPECT_EQ(result ? std::string("taken as 9.9.9") : result.error(),
                "The update could not be verified: " + c.error);
      EXPECT_FALSE(pending.copy());
    }
  }
}

TEST_F(UpdaterTest, FeedAndPackageComeOverHttpsOnly) {
  if (!test::has_program("openssl")) GTEST_SKIP() << "openssl is not installed";
  const auto& certificates = test::test_certificates();
  const test::DevService secure(
      {"--cert", certificates.chain(), "--private-key", certificates.key()});
  const std::string package = "new program bytes";
  // Both services get this same feed, and its package address is the https one whichever host
  // served the feed.
  const std::string https_feed = feed("1.1.0", signer.sign_release(package, "1.1.0"), "null",
                                      secure.https_base_url() + "/download/brisel.bin");
  const std::string plain = service.base_url();
  struct Case {
    const char* name;
    std::string feed_url;
    bool local_service;  // a build for the local development service
    Json fault;          // of the package route, if any
    std::string error;   // empty: installed
  };
  // The redirect row runs with loopback http allowed, so what it shows is that a transfer begun
  // over https may not move to plain http even then. The last row has the opposite setting:
  // without that allowance even a loopback feed is refused.
  const std::vector<Case> cases = {
      {"https", secure.https_base_url() + "/download/latest.json", false, nullptr, ""},
      {"redirect to plain http",
       secure.https_base_url() + "/download/latest.json",
       true,
       {{"status", 302}, {"location", plain + "/download/brisel.bin"}},
       "Couldn't download the update: "},
      {"plain http feed in a release build", plain + "/download/latest.json", false, nullptr,
       "Couldn't reach the update server: updates are fetched over https only, not from " + plain +
           "/download/latest.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pending.replace(std::nullopt);
    // `secure` is const and `service` is not; `as_const` gives both pointers one type, which the
    // braced list needs. Clearing the faults keeps the redirect of one row from reaching the next.
    for (const test::DevService* host : {&std::as_const(service), &secure}) {
      host->control_at("/__control/update", {{"feed", https_feed}, {"package", base64(package)}});
      host->control({{"action", "clearFaults"}});
      host->control({{"action", "clearRequests"}});
    }
    if (!c.fault.is_null()) secure.fault("updatePackage", c.fault);
    access.feed_url = c.feed_url;
    // The test certificates' own CA is handed over so that the https service can be verified.
    access.fetch_rules = FetchRules{c.local_service, certificates.ca()};
    const auto result = check();
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(pending.copy()->bytes, package);
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
      EXPECT_FALSE(pending.copy());
    }
    // Nothing ever went out over plain http.
    EXPECT_TRUE(service.requests().empty()) << service.requests().dump();
  }

  // A build for the local service takes plain http from loopback only.
  access.feed_url = plain + "/download/latest.json";
  access.fetch_rules = FetchRules{true, std::nullopt};
  publish({{"feed", feed("1.1.0", signer.sign_release(package, "1.1.0"), "null",
                         "http://example.com/brisel.bin")}});
  // The loopback feed is accepted and read, so the refusal concerns the package address and is
  // worded as a failed download.
  const auto off_loopback = check();
  ASSERT_FALSE(off_loopback);
  EXPECT_EQ(off_loopback.error(),
            "Couldn't download the update: updates are fetched over https only, not from "
            "http://example.com/brisel.bin");
}

// Each fault, in each UI language, is worded by that language's own table, the detail from the
// network or the check isolated so that a right-to-left sentence keeps its punctuation in place.
TEST(UpdateErrorText, EveryFaultInEveryLanguageComesFromItsTable) {
  // Kept by hand: a fault added to the enum is not covered until it is listed here.
  constexpr UpdateFault every_fault[] = {
      UpdateFault::unavailable,     UpdateFault::feed_unreachable, UpdateFault::feed_status,
      UpdateFault::feed_unreadable, UpdateFault::download_failed,  UpdateFault::download_status,
      UpdateFault::not_verified,
  };
  for (const auto language : state::ui_language_codes) {
    for (const auto fault : every_fault) {
      const auto key = update_fault_key(fault);
      ASSERT_FALSE(test::table_text(language, key).empty()) << language << " has no " << key;
      // Each fault gets both a status and a detail, whichever its sentence uses. U+2068 (first
      // strong isolate) and U+2069 (pop directional isolate) must surround the detail, while the
      // status goes in bare.
      const UpdateError error{fault, 404, "timed out"};
      EXPECT_EQ(update_error_text_in(language, error),
                test::table_text_with(language, key,
                                      {{"status", "404"}, {"error", "\u2068timed out\u2069"}}))
          << language << " " << key;
    }
  }
}

// A failure kept as a value is worded when it is shown: in the language of that moment, not of
// the moment it happened; the log stays English.
TEST(UpdateErrorText, FollowsTheUiLanguageAndTheLogStaysEnglish) {
  const UpdateError error{UpdateFault::feed_status, 404, {}};
  state::set_current_ui_language("fr");
  EXPECT_EQ(update_error_text(error), "Le serveur de mises à jour a répondu avec le statut 404.");
  state::set_current_ui_language("ar");
  EXPECT_EQ(update_error_text(error), "ردّ خادم التحديثات بالحالة 404.");
  EXPECT_EQ(update_error_log(error), "The update server answered with status 404.");
  // Tests that run later in the same process would otherwise inherit Arabic.
  state::set_current_ui_language("en");
}

}  // namespace
}  // namespace brisel::update
