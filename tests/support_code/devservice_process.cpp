/*
 * Runs the development service as a child process and talks to it over loopback with libcurl. The
 * constructor blocks until the child has printed its port, and later calls build their URLs from
 * it. Control calls send JSON through `fetch`, which throws on a failed transfer or a status other
 * than 200, and parse the answer; `browse` hands back status, headers and body as they came. Both
 * make a new curl handle per call, so no connection or cookie carries over.
 */
#include "support_code/devservice_process.hpp"
#include "build_paths.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace brisel::test {
namespace {

// A body may arrive in several chunks that add up in the string. Returning anything but the byte
// count given makes libcurl abort the transfer.
std::size_t append(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One "Name: value" header line into the map, the name in lower case.
std::size_t add_header(char* data, std::size_t size, std::size_t count, void* user) {
  const std::string_view line(data, size * count);
  if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    // `unsigned char` keeps bytes above 127 from reaching `tolower` as negative values, which is
    // undefined.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
  }
  return size * count;
}

// A plain blocking request for the control endpoint; a body is sent as JSON, as the control
// routes require.
std::string fetch(const std::string& url, const std::string* post_body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
  std::string body;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  if (post_body != nullptr) {
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    // libcurl keeps only a pointer to the body, so `post_body` must stay alive until the transfer
    // is over.
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, post_body->c_str());
  }
  const CURLcode code = curl_easy_perform(easy.get());
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  // An HTTP error status still comes with CURLE_OK, so the status needs its own check.
  if (code != CURLE_OK || status != 200) {
    throw std::runtime_error("control request failed: " + url + " " + body);
  }
  return body;
}

// The service in the build tree: named by the tests' build, else found beside the running
// program (tests/ and bench/ sit side by side with tools/ in the build folder).
std::string devservice_path() {
#ifdef BRISEL_DEVSERVICE_PATH
  return BRISEL_DEVSERVICE_PATH;
#else
  // With the program at build/tests/x, the two parent steps give build, and the service is
  // build/tools/devservice/brisel-devservice.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path() / "tools/devservice/brisel-devservice").string();
#endif
}

std::vector<std::string> command_line(const std::vector<std::string>& extra_arguments) {
  // Port 0 lets the system choose a free port; the constructor learns which from the service's
  // first line.
  std::vector<std::string> line{devservice_path(), "--port", "0"};
  line.insert(line.end(), extra_arguments.begin(), extra_arguments.end());
  return line;
}

}  // namespace

DevService::DevService(const std::vector<std::string>& extra_arguments)
    : process_(command_line(extra_arguments)) {
  const auto line = process_.read_line(std::chrono::seconds(10));
  constexpr std::string_view prefix = "listening 127.0.0.1:";
  if (!line || !line->starts_with(prefix)) {
    throw std::runtime_error("the development service did not start");
  }
  port_ = static_cast<std::uint16_t>(std::stoul(line->substr(prefix.size())));
  // Read only when a certificate was passed, and after the http line, since both come through the
  // same output in that order.
  if (std::ranges::find(extra_arguments, "--cert") != extra_arguments.end()) {
    const auto https = process_.read_line(std::chrono::seconds(10));
    constexpr std::string_view https_prefix = "https 127.0.0.1:";
    if (!https || !https->starts_with(https_prefix)) {
      throw std::runtime_error("the development service did not start its https listener");
    }
    https_port_ = static_cast<std::uint16_t>(std::stoul(https->substr(https_prefix.size())));
  }
}

// The leading `::` picks the POSIX call; without it the name would find this method. SIGKILL
// cannot be caught, so the service gets no chance to finish its answers.
void DevService::kill() { ::kill(process_.pid(), SIGKILL); }

std::string DevService::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string DevService::https_base_url() const {
  return "https://127.0.0.1:" + std::to_string(https_port_);
}

support::Json DevService::control(const support::Json& action) const {
  const std::string body = action.dump();
  return support::Json::parse(fetch(base_url() + "/__control", &body));
}

support::Json DevService::control_at(const std::string& path, const support::Json& body) const {
  const std::string text = body.dump();
  return support::Json::parse(fetch(base_url() + path, &text));
}

support::Json DevService::requests() const {
  return support::Json::parse(fetch(base_url() + "/__control/requests", nullptr));
}

// Asks the service anew on each call, so a test can poll it. An entry without a route compares as
// an empty string.
bool DevService::requested(const std::string& route) const {
  const auto received = requests();
  return std::ranges::any_of(received, [&route](const support::Json& request) {
    return request.value("route", std::string()) == route;
  });
}

std::string DevService::issue_token(std::int64_t expires_in) const {
  return control({{"action", "issueToken"}, {"expiresIn", expires_in}})["accessToken"]
      .get<std::string>();
}

std::string DevService::replace_token(const std::string& token) const {
  return control({{"action", "replaceToken"}, {"token", token}})["accessToken"].get<std::string>();
}

// `fault` is the method's own object, so the two members set here do not reach the caller's; they
// replace members of the same names.
void DevService::fault(const std::string& route, support::Json fault) const {
  fault["action"] = "fault";
  fault["route"] = route;
  control(fault);
}

support::Json DevService::choose_speech(const support::Json& choice) const {
  const std::string body = choice.dump();
  return support::Json::parse(fetch(base_url() + "/__control/speech", &body));
}

// Any HTTP status is a result here, redirects and errors included; only a transfer that fails
// throws.
WebAnswer browse(const std::string& url, const std::optional<std::string>& form) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  WebAnswer answer;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &add_header);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &answer.headers);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  // An empty form still makes a POST, with an empty body; only an absent one makes a GET.
  if (form) curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, form->c_str());
  if (const CURLcode code = curl_easy_perform(easy.get()); code != CURLE_OK) {
    throw std::runtime_error("request failed: " + url + ": " + curl_easy_strerror(code));
  }
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

// The zeroed address leaves the port at 0, so `bind` has the kernel pick a free one, and
// `getsockname` reads which it was. That has to happen before the socket closes.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const auto port = ntohs(address.sin_port);
  ::close(fd);  // bound but never listening: the port is free again and refuses
  return port;
}

}  // namespace brisel::test
