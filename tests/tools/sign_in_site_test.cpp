// The development service's sign-in page as a browser meets it: who will be signed in and one
// button, whose form the service checks before it sends the browser to the program's callback.
#include <gtest/gtest.h>

#include <regex>

#include "support/json.hpp"
#include "support_code/devservice_process.hpp"

namespace brisel::test {
namespace {

// 32 characters, the exact length the service asks for. Every one is URL-safe, so the tests can
// put the value into queries and form bodies unescaped.
constexpr std::string_view kState = "abcdefghijklmnopqrstuvwxyz012345";
// 43 characters, with both "-" and "_" among them, so the two signs that set the URL-safe alphabet
// apart are accepted as well.
constexpr std::string_view kChallenge = "abcdefghijklmnopqrstuvwxyz0123456789ABCD-_G";
// The expected policy and callback addresses below spell this port out as 5555, so a change here
// has to be made there too.
constexpr std::string_view kPort = "5555";

// The query is appended as it stands. A caller that wants a reserved character has to escape it
// itself, as the "%2B" case does.
std::string page_url(const DevService& service, std::string_view query) {
  return service.base_url() + "/desktop-auth?" + std::string(query);
}

// Valid in all three members, so that a refusal in a test that starts from it comes from what that
// test changed afterwards.
std::string good_query() {
  return "port=" + std::string(kPort) + "&state=" + std::string(kState) +
         "&challenge=" + std::string(kChallenge);
}

// The value of a hidden field of the page's form.
std::string hidden(const std::string& page, const std::string& name) {
  // Matches the attributes in exactly this order and quoting, and `name` goes into the pattern
  // unescaped, so it must hold no regex signs. A field that is missing gives an empty string, just
  // like a field with an empty value.
  const std::regex field("<input type=\"hidden\" name=\"" + name + "\" value=\"([^\"]*)\">");
  std::smatch match;
  return std::regex_search(page, match, field) ? match[1].str() : std::string();
}

std::size_t count(const std::string& text, std::string_view piece) {
  std::size_t found = 0;
  // The search resumes one character after each match, so overlapping matches count: "aa" is found
  // twice in "aaa".
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++found;
  return found;
}

// Opens a fresh page and answers its form as a click would, with `extra` appended to the body.
WebAnswer click(const DevService& service, const std::string& extra = {}) {
  // Every call needs a page of its own, because a nonce is good for one form only. State and nonce
  // are taken from the page instead of the constants, so a page that showed a wrong value would
  // make the click fail.
  const auto page = browse(page_url(service, good_query())).body;
  return browse(service.base_url() + "/desktop-auth",
                "state=" + hidden(page, "state") + "&nonce=" + hidden(page, "nonce") + extra);
}

TEST(SignInSite, ShowsTheAccountAndOneButtonAndLoadsNothingElse) {
  DevService service;
  // The name holds each of the characters <, >, " and &, so one showing of the page proves the
  // escaping of them all.
  service.control(
      {{"action", "setUser"},
       {"user", {{"userName", "<b>Ann \"A\" & co</b>"}, {"email", "ann@example.invalid"}}}});
  const auto answer = browse(page_url(service, good_query()));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(answer.headers.at("cache-control"), "no-store");
  EXPECT_EQ(answer.headers.at("x-frame-options"), "DENY");
  // The page's form posts to the service, which answers with a redirect to the program. Some
  // browsers apply form-action to that redirect too, so the policy has to name the callback's
  // origin with the port from the query.
  const std::string policy = answer.headers.at("content-security-policy");
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("form-action 'self' http://127.0.0.1:5555"), std::string::npos) << policy;

  const std::string& page = answer.body;
  EXPECT_NE(page.find("&lt;b&gt;Ann &quot;A&quot; &amp; co&lt;/b&gt;"), std::string::npos) << page;
  EXPECT_NE(page.find("ann@example.invalid"), std::string::npos);
  EXPECT_EQ(count(page, "<form method=\"post\" action=\"/desktop-auth\">"), 1u) << page;
  EXPECT_EQ(count(page, "<button"), 1u);
  // The state must come through the page unchanged, since the program gets it back in the callback
  // and can compare it there.
  EXPECT_EQ(hidden(page, "state"), kState);
  EXPECT_EQ(hidden(page, "nonce").size(), 32u);
  // Each piece would load something from elsewhere or run a script, except "<b>", which could
  // appear here if the account's name were written unescaped.
  for (const auto* outside : {"<script", "<link", "src=", "url(", "<b>"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  // Each showing of the page has a nonce of its own.
  EXPECT_NE(hidden(browse(page_url(service, good_query())).body, "nonce"), hidden(page, "nonce"));
}

TEST(SignInSite, TheProgramsValuesAreCheckedBeforeAnyPage) {
  DevService service;
  const std::string state(kState);
  const std::string challenge(kChallenge);
  // Each query spoils one value and leaves the others good. Ports 0 and 65536 lie just outside the
  // range, and 80a starts with a usable number. The first bad state has 31 characters; the second
  // is back to 32, but its "%2B" decodes to "+", which the URL-safe alphabet lacks. The challenge
  // is one character too long at 44.
  const struct {
    std::string query;
    std::string reason;
  } cases[] = {
      {"state=" + state + "&challenge=" + challenge, "port must be 1-65535"},
      {"port=0&state=" + state + "&challenge=" + challenge, "port must be 1-65535"},
      {"port=65536&state=" + state + "&challenge=" + challenge, "port must be 1-65535"},
      {"port=80a&state=" + state + "&challenge=" + challenge, "port must be 1-65535"},
      {"port=5555&state=" + state.substr(1) + "&challenge=" + challenge,
       "state must be 32 URL-safe base64 characters"},
      {"port=5555&state=" + state.substr(1) + "%2B&challenge=" + challenge,
       "state must be 32 URL-safe base64 characters"},
      {"port=5555&state=" + state + "&challenge=" + challenge + "A",
       "challenge must be 43 URL-safe base64 characters"},
  };
  for (const auto& c : cases) {
    const auto answer = browse(page_url(service, c.query));
    EXPECT_EQ(answer.status, 400) << c.query;
    // The reason is the entire body, so no page or form goes out with a refusal.
    EXPECT_EQ(answer.body, c.reason) << c.query;
  }
}

TEST(SignInSite, OneClickSendsTheBrowserToTheProgramsCallbackOnly) {
  DevService service;
  // The form's extra members cannot name another place or port.
  const auto answer =
      click(service, "&port=1&redirect_uri=https%3A%2F%2Fevil.example%2F&callback=%2F%2Fevil");
  ASSERT_EQ(answer.status, 303) << answer.body;
  // regex_match must cover the whole address, so a different host or port, or a member added after
  // the state, fails the test. The code itself varies and is checked only for its prefix and
  // alphabet.
  const std::regex callback(
      "http://127\\.0\\.0\\.1:5555/callback\\?code=dev-code-[A-Za-z0-9_-]+&state=" +
      std::string(kState));
  EXPECT_TRUE(std::regex_match(answer.headers.at("location"), callback))
      << answer.headers.at("location");
  EXPECT_EQ(answer.headers.at("cache-control"), "no-store");

  // The user refuses on the web site: the same click brings the program the error instead.
  service.control_at("/__control/signin", {{"error", "access_denied"}});
  EXPECT_EQ(click(service).headers.at("location"),
            "http://127.0.0.1:5555/callback?error=access_denied&state=" + std::string(kState));
  // A null takes the error back. The setting had outlasted the request that set it, so without
  // this step the next click would be refused as well.
  service.control_at("/__control/signin", {{"error", nullptr}});
  EXPECT_TRUE(std::regex_match(click(service).headers.at("location"), callback));

  // Three clicks, each a page followed by its form, make six entries. The control calls in between
  // do not show up in the list.
  std::vector<std::string> routes;
  for (const auto& request : service.requests()) routes.push_back(request["route"]);
  EXPECT_EQ(routes, (std::vector<std::string>{"signInPage", "signInConfirm", "signInPage",
                                              "signInConfirm", "signInPage", "signInConfirm"}));
}

TEST(SignInSite, AFormThatThisServiceDidNotJustIssueIsRefused) {
  DevService service;
  const auto page = browse(page_url(service, good_query())).body;
  const std::string nonce = hidden(page, "nonce");
  const std::string state(kState);
  // This first use has to succeed: it spends the nonce, which is what makes the first case below a
  // repeat.
  ASSERT_EQ(
      browse(service.base_url() + "/desktop-auth", "state=" + state + "&nonce=" + nonce).status,
      303);

  const auto fresh_nonce = [&] {
    return hidden(browse(page_url(service, good_query())).body, "nonce");
  };
  // Both calls of fresh_nonce run while this table is built, before a form in it is sent, so their
  // two pages are open side by side. The title tells the refusals apart: a spent, unknown or
  // absent nonce counts as expired, while a live nonce with the wrong state or none is a failed
  // sign-in.
  const struct {
    std::string name;
    std::string form;
    std::string title;
  } cases[] = {
      {"the same form twice", "state=" + state + "&nonce=" + nonce,
       "This sign-in page has expired"},
      {"a nonce never issued", "state=" + state + "&nonce=" + std::string(32, 'A'),
       "This sign-in page has expired"},
      {"no nonce", "state=" + state, "This sign-in page has expired"},
      {"empty form", "", "This sign-in page has expired"},
      {"another state", "state=" + std::string(32, 'Z') + "&nonce=" + fresh_nonce(),
       "Sign-in failed"},
      {"no state", "nonce=" + fresh_nonce(), "Sign-in failed"},
  };
  for (const auto& c : cases) {
    const auto answer = browse(service.base_url() + "/desktop-auth", c.form);
    EXPECT_EQ(answer.status, 400) << c.name;
    // Without a Location header the browser stays on the service's page, and the program's
    // callback hears nothing of the refused form.
    EXPECT_EQ(answer.headers.count("location"), 0u) << c.name;
    EXPECT_NE(answer.body.find("<h1>" + c.title + "</h1>"), std::string::npos) << c.name;
    EXPECT_NE(answer.body.find("Start the sign-in again from Parlwise Brisel."), std::string::npos)
        << c.name;
  }
  // A refused form used its nonce up: the right state afterwards does not sign in either.
  const std::string used = fresh_nonce();
  EXPECT_EQ(browse(service.base_url() + "/desktop-auth", "state=wrong&nonce=" + used).status, 400);
  EXPECT_EQ(
      browse(service.base_url() + "/desktop-auth", "state=" + state + "&nonce=" + used).status,
      400);
}

TEST(SignInSite, OnlyTheNewestPagesStayOpen) {
  DevService service;
  const auto nonce_of_new_page = [&] {
    return hidden(browse(page_url(service, good_query())).body, "nonce");
  };
  const std::string oldest = nonce_of_new_page();
  std::string newest;
  // Together with the oldest this opens 65 pages, and none of their forms is sent in the meantime.
  // The 64 later pages must push the first one out, so the test passes with any limit from 1 to 64
  // open pages.
  for (int page = 0; page < 64; ++page) newest = nonce_of_new_page();
  const std::string state(kState);
  EXPECT_EQ(
      browse(service.base_url() + "/desktop-auth", "state=" + state + "&nonce=" + oldest).status,
      400);
  // The newest page must still work, or a service that refused every form would pass the check
  // above.
  EXPECT_EQ(
      browse(service.base_url() + "/desktop-auth", "state=" + state + "&nonce=" + newest).status,
      303);
}

}  // namespace
}  // namespace brisel::test
