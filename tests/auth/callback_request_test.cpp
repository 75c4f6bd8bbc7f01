#include "auth/callback_request.hpp"

#include <gtest/gtest.h>

#include "auth/browser_sign_in.hpp"
#include "auth/loopback_url.hpp"
#include "auth/sign_in_page.hpp"
#include "state/i18n.hpp"

namespace brisel::auth {
namespace {

using Next = CallbackAnswer::Next;

// 32 characters, the length random_token(24) gives. The last two differ from each other, so
// swapping them makes a different state of the same length.
constexpr std::string_view kState = "AAAAbbbbCCCCddddEEEEffffGGGGhh-_";

std::string get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Builds the expected body with render_sign_in_page itself, so the callback table checks which
// texts an answer carries, not the markup. The SignInPage tests pin the markup.
std::string page(std::string_view title_key, std::string_view message_key) {
  return render_sign_in_page(state::t(title_key), state::t(message_key), "en");
}

// The value depends on next: the code for Next::code, the error's name for cancelled and failed,
// and empty while the sign-in keeps waiting. The body is a rendered page or, for "Not found" and
// "Bad request", the bare text.
struct CallbackCase {
  const char* name;
  std::string request;
  int status;
  std::string body;
  Next next;
  std::string value;
};

class CallbackAnswerTest : public ::testing::Test {
 protected:
  // page() renders for "en", so the texts looked up through state::t must be English too, whatever
  // language was set before.
  CallbackAnswerTest() { state::set_current_ui_language("en"); }
};

// Order decides the answer when several rules apply: an unparsable target gives 400, then a wrong
// path 404, then a wrong state 400, and only after that are error and code read. So access_denied
// with a wrong state keeps waiting, and server_error beside a code still fails.
TEST_F(CallbackAnswerTest, AnswersEachRequestByTheTableInOrder) {
  const std::string s(kState);
  const std::string signed_in = page("auth.signedInTitle", "auth.signedIn");
  const std::string mismatch = page("auth.failedTitle", "auth.mismatch");
  const std::string missing_code = page("auth.failedTitle", "auth.missingCode");
  const std::string cancelled = page("auth.cancelledTitle", "auth.closeTab");
  const std::vector<CallbackCase> cases = {
      {"code", get("/callback?state=" + s + "&code=abc"), 200, signed_in, Next::code, "abc"},
      {"empty request", "", 404, "Not found", Next::keep_waiting, ""},
      {"method only", "GET\r\n\r\n", 404, "Not found", Next::keep_waiting, ""},
      {"tab icon", get("/favicon.ico"), 404, "Not found", Next::keep_waiting, ""},
      {"trailing slash", get("/callback/?state=" + s + "&code=c"), 404, "Not found",
       Next::keep_waiting, ""},
      {"other case", get("/Callback?state=" + s + "&code=c"), 404, "Not found", Next::keep_waiting,
       ""},
      {"absolute form is a path", get("http://127.0.0.1/callback?state=" + s + "&code=c"), 404,
       "Not found", Next::keep_waiting, ""},
      {"port out of range", get(":99999/callback?state=" + s + "&code=c"), 400, "Bad request",
       Next::keep_waiting, ""},
      {"port not a number", get(":8x/callback"), 400, "Bad request", Next::keep_waiting, ""},
      {"forbidden host character", get("<x/callback"), 400, "Bad request", Next::keep_waiting, ""},
      {"five-part address", get(".5/callback"), 400, "Bad request", Next::keep_waiting, ""},
      {"dot segments resolved", get("/callback/../callback?state=" + s + "&code=c"), 200, signed_in,
       Next::code, "c"},
      {"escaped dot segments", get("/x/%2E%2e/callback?state=" + s + "&code=c"), 200, signed_in,
       Next::code, "c"},
      {"backslash is a slash", get("\\callback?state=" + s + "&code=c"), 200, signed_in, Next::code,
       "c"},
      {"fragment ignored", get("/callback?state=" + s + "&code=c#x"), 200, signed_in, Next::code,
       "c"},
      {"no end of head", "GET /callback?state=" + s + "&code=c", 200, signed_in, Next::code, "c"},
      {"tabs and double spaces", "GET\t /callback?state=" + s + "&code=c  HTTP/1.1\r\n\r\n", 200,
       signed_in, Next::code, "c"},
      {"wrong state", get("/callback?state=x" + s.substr(1) + "&code=c"), 400, mismatch,
       Next::keep_waiting, ""},
      {"state one longer", get("/callback?state=" + s + "x&code=c"), 400, mismatch,
       Next::keep_waiting, ""},
      // Every character of the state counts, not only its start.
      {"wrong last character", get("/callback?state=" + s.substr(0, 31) + "A&code=c"), 400,
       mismatch, Next::keep_waiting, ""},
      {"last two characters swapped", get("/callback?state=" + s.substr(0, 30) + "_-&code=c"), 400,
       mismatch, Next::keep_waiting, ""},
      {"wrong middle character",
       get("/callback?state=" + s.substr(0, 16) + "X" + s.substr(17) + "&code=c"), 400, mismatch,
       Next::keep_waiting, ""},
      {"state one shorter", get("/callback?state=" + s.substr(0, 31) + "&code=c"), 400, mismatch,
       Next::keep_waiting, ""},
      {"first eight characters only", get("/callback?state=" + s.substr(0, 8) + "&code=c"), 400,
       mismatch, Next::keep_waiting, ""},
      {"empty state", get("/callback?state=&code=c"), 400, mismatch, Next::keep_waiting, ""},
      {"missing state", get("/callback?code=c"), 400, mismatch, Next::keep_waiting, ""},
      {"no query", get("/callback"), 400, mismatch, Next::keep_waiting, ""},
      {"last state counts", get("/callback?state=" + s + "&state=wrong&code=c"), 400, mismatch,
       Next::keep_waiting, ""},
      {"last state counts (right)", get("/callback?state=wrong&state=" + s + "&code=c"), 200,
       signed_in, Next::code, "c"},
      {"access denied", get("/callback?state=" + s + "&error=access_denied"), 200, cancelled,
       Next::cancelled, "access_denied"},
      {"other error", get("/callback?state=" + s + "&error=server_error&code=c"), 200, cancelled,
       Next::failed, "server_error"},
      {"empty error", get("/callback?state=" + s + "&error"), 200, cancelled, Next::failed, ""},
      {"error with a wrong state", get("/callback?state=no&error=access_denied"), 400, mismatch,
       Next::keep_waiting, ""},
      {"missing code", get("/callback?state=" + s), 400, missing_code, Next::keep_waiting, ""},
      {"last code counts", get("/callback?code=a&state=" + s + "&code=b"), 200, signed_in,
       Next::code, "b"},
      {"code decoded", get("/callback?state=" + s + "&code=a+b%2Fc%zz"), 200, signed_in, Next::code,
       "a b/c%zz"},
      {"invalid UTF-8 replaced", get("/callback?state=" + s + "&code=\xff%FF"), 200, signed_in,
       Next::code, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty pieces skipped", get("/callback?&&state=" + s + "&&code=c&"), 200, signed_in,
       Next::code, "c"},
  };
  for (const auto& c : cases) {
    // The loop runs the same checks for each case, so a failure needs the name to tell which one
    // it was.
    SCOPED_TRACE(c.name);
    const CallbackAnswer answer = answer_callback(c.request, kState);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    // Each 400 and 404 in the table goes with keep_waiting: a stray request, such as the browser's
    // for the tab icon, must not end the sign-in.
    EXPECT_EQ(answer.next, c.next);
    EXPECT_EQ(answer.value, c.value);
  }
}

TEST_F(CallbackAnswerTest, OnlyTheFirstBufferOfALongRequestCounts) {
  // The reader stops at the buffer's end; what follows a request line can be anything.
  const std::string s(kState);
  std::string request = "GET /callback?state=" + s + "&code=c HTTP/1.1\r\nX: ";
  // Fills the buffer with header text and no blank line, so the head never completes. The request
  // line lies wholly inside the buffer, and that is enough to answer.
  request.resize(kCallbackBufferBytes, 'a');
  EXPECT_FALSE(request_head_complete(request));
  EXPECT_EQ(answer_callback(request, kState).next, Next::code);
}

// Pieces are split at white space within the first line only. In "GET\r\n/b HTTP/1.1" the /b is on
// the second line, so the target falls back to "/", as it does for an empty request. A byte that
// is not valid UTF-8 still counts as part of a piece.
TEST(CallbackRequestTarget, IsTheSecondPieceOfTheFirstLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/"},
      {"GET", "/"},
      {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n", "/a"},
      {"GET /a", "/a"},
      {"GET\r\n/b HTTP/1.1", "/"},
      {"GET /a\r\r\n", "/a"},  // only one carriage return is removed; the rest is white space
      {"GET\xC2\xA0/nbsp x", "/nbsp"},  // U+00A0 is Unicode white space
      {"\xff /x", "/x"},
  };
  for (const auto& [request, target] : cases) {
    EXPECT_EQ(request_target(request), target) << request;
  }
}

TEST(LoopbackUrl, ParsesTargetsAsBrowsersDo) {
  struct Case {
    std::string target;
    // Empty where parsing must fail; the query is then not compared.
    std::optional<std::string> path;
    std::string query;
  };
  const std::vector<Case> cases = {
      {"/callback?a=1", "/callback", "a=1"},
      {"/a/./b/../c", "/a/c", ""},
      {"/a/..", "/", ""},
      {"/..", "/", ""},
      {"/a/.", "/a/", ""},
      {"/%2e%2E/x", "/x", ""},
      {"/a%2Fb", "/a%2Fb", ""},  // escapes of the path stay as written
      {"?q", "/", "q"},
      {"", "/", ""},
      {"5/callback", "/callback", ""},  // the host reads 127.0.0.15
      {"@host/callback", "/callback", ""},
      {"@/callback", std::nullopt, ""},
      {":/callback", "/callback", ""},
      {":65535/x", "/x", ""},
      {":65536/x", std::nullopt, ""},
      {"x/y", "/y", ""},  // host 127.0.0.1x is a name
      {".256/y", std::nullopt, ""},
      {"%zz/y", std::nullopt, ""},
      {"[/y", std::nullopt, ""},
      {"@[::1]/y", "/y", ""},
      {"@[::g]/y", std::nullopt, ""},
      {"/a#b?c", "/a", ""},
  };
  for (const auto& c : cases) {
    const auto url = parse_loopback_target(c.target);
    // Stops the test at a mismatch, so *c.path below is read only when both sides hold a value.
    ASSERT_EQ(url.has_value(), c.path.has_value()) << c.target;
    if (url) {
      EXPECT_EQ(url->path, *c.path) << c.target;
      EXPECT_EQ(url->query, c.query) << c.target;
    }
  }
}

TEST(SignInPage, EscapesAndChoosesTheDirectionByLanguage) {
  EXPECT_EQ(html_escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d\"e'f");
  // Text that already holds an entity is escaped again, so callers pass plain text, not HTML.
  EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
  for (const auto& [language, direction] : std::vector<std::pair<std::string, std::string>>{
           {"ar", "rtl"}, {"he", "rtl"}, {"en", "ltr"}, {"zh-TW", "ltr"}, {"fa", "ltr"}}) {
    // The exact start pins the order of the attributes and shows that a tag such as zh-TW is
    // passed on unchanged.
    const std::string html = render_sign_in_page("T", "M", language);
    EXPECT_TRUE(html.starts_with("<!doctype html><html lang=\"" + language + "\" dir=\"" +
                                 direction + "\">"))
        << html;
  }
  // The title appears twice, in the head and as the heading, and must be escaped in both places.
  const std::string html = render_sign_in_page("<b>&", "x<script>", "en");
  EXPECT_NE(html.find("<title>&lt;b&gt;&amp;</title>\n<style>body{"), std::string::npos);
  EXPECT_NE(html.find("\n<body><main><h1>&lt;b&gt;&amp;</h1><p>x&lt;script&gt;</p></main>"),
            std::string::npos);
  // Holds for the whole page, template included, not just for the message.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("\nmain{"), std::string::npos);
  EXPECT_NE(html.find("\nh1{font-size:20px;margin:0 0 8px}\np{color:#475569;margin:0}</style>"
                      "</head>"),
            std::string::npos);
}

// Content-Length must equal the body's size, 9 for "Not found", or the browser would cut the page
// short or wait for more.
TEST(SignInPage, ResponseBytesAreExact) {
  EXPECT_EQ(http_response_bytes(404, "Not found"),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: 9\r\nCache-Control: no-store\r\nConnection: close\r\n\r\nNot found");
  EXPECT_TRUE(http_response_bytes(400, "Bad request").starts_with("HTTP/1.1 400 Bad Request\r\n"));
  const std::string body = "é";  // the length is in bytes
  EXPECT_EQ(http_response_bytes(200, body),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 2\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\né");
}

// The challenge is the verifier's SHA-256 in URL-safe Base64 without padding: 43 characters for 32
// bytes.
TEST(SignInValues, ChallengeIsTheS256OfTheVerifier) {
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const std::string state = random_token(24);
  const std::string verifier = random_token(32);
  // A character carries six bits: 24 bytes are 192 bits, exactly 32 characters, and 32 bytes are
  // 256 bits, 43 characters with the last partly used. No "=" is added.
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_NE(state, random_token(24));
  EXPECT_EQ(
      state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
}

TEST(SignInValues, UrlCarriesPortStateAndChallengeInOrder) {
  EXPECT_EQ(sign_in_url("https://example.test", 4242, "S", "C").value(),
            "https://example.test/desktop-auth?port=4242&state=S&challenge=C");
  // A base that cannot be parsed comes back as an error value. Only the start of its message is
  // fixed here.
  const auto bad = sign_in_url("no scheme at all", 1, "S", "C");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Invalid web URL: ")) << bad.error();
}

}  // namespace
}  // namespace brisel::auth
