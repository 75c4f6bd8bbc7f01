// The development service's control routes take requests from local programs only: a web page
// in the developer's browser must not change what the service answers.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support_code/devservice_process.hpp"

namespace brisel::test {
namespace {

std::size_t append(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct Answer {
  long status = 0;
  std::string body;
};

// One request with exactly these extra header lines; a body makes it a POST.
Answer request(const std::string& url, const std::vector<std::string>& header_lines,
               const std::optional<std::string>& body = std::nullopt) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  curl_slist* list = nullptr;
  for (const auto& line : header_lines) list = curl_slist_append(list, line.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);
  Answer answer;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  if (body) curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body->c_str());
  if (curl_easy_perform(easy.get()) == CURLE_OK) {
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  }
  return answer;
}

TEST(DevServiceControl, OnlyJsonWithoutAForeignOriginIsTaken) {
  const DevService service;
  const std::string own = service.base_url();
  const std::string port = own.substr(own.rfind(':') + 1);
  const std::string json = "Content-Type: application/json";
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    long status;
  };
  const std::vector<Case> cases = {
      {"JSON from a local program", {json}, 200},
      {"JSON with a charset", {"Content-Type: Application/JSON; charset=utf-8"}, 200},
      {"from the service's own page", {json, "Origin: " + own}, 200},
      {"plain text, as a cross-site page may send", {"Content-Type: text/plain"}, 415},
      {"a form", {"Content-Type: application/x-www-form-urlencoded"}, 415},
      {"no type", {"Content-Type:"}, 415},
      {"from another site", {json, "Origin: https://example.com"}, 403},
      {"from an opaque origin", {json, "Origin: null"}, 403},
      {"from another local port", {json, "Origin: http://127.0.0.1:1"}, 403},
      {"from a name bound to loopback",
       {json, "Host: example.com:" + port, "Origin: http://example.com:" + port},
       403},
  };
  std::string published = "none yet";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string feed = std::string("feed of ") + c.name;
    const auto answer =
        request(own + "/__control/update", c.headers, R"({"feed":")" + feed + R"("})");
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.status == 200) published = feed;
    // A refused request changed nothing.
    EXPECT_EQ(request(own + "/download/latest.json", {}).body,
              published == "none yet" ? R"({"error":"no feed"})" : published);
  }
  // The request log, which holds the tokens sent, is not for other sites either. A page whose
  // name was rebound to loopback reads it as its own origin: the browser then sends no Origin
  // with a GET, only its own name as the Host.
  EXPECT_EQ(request(own + "/__control/requests", {"Origin: https://example.com"}).status, 403);
  EXPECT_EQ(request(own + "/__control/requests", {"Host: example.com:" + port}).status, 403);
  EXPECT_EQ(request(own + "/__control/requests", {"Host: localhost.example.com:" + port}).status,
            403);
  EXPECT_EQ(request(own + "/__control/requests", {"Host: localhost:1"}).status, 403);
  EXPECT_EQ(request(own + "/__control/requests", {"Host: localhost:" + port}).status, 200);
  EXPECT_EQ(request(own + "/__control/requests", {}).status, 200);
}

}  // namespace
}  // namespace brisel::test
