#include "update/package_fetch.hpp"

#include <curl/curl.h>

#include <memory>

namespace brisel::update {
namespace {

struct Sink {
  std::string body;
  std::size_t max_bytes = 0;
};

std::size_t append(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t bytes = size * count;
  if (sink.body.size() + bytes > sink.max_bytes) return 0;  // ends the transfer with an error
  sink.body.append(data, bytes);
  return bytes;
}

// libcurl asks at least once a second while a transfer runs; nonzero ends it.
int keep_going(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::expected<Fetched, std::string> fetch(const std::string& url, const std::string& accept,
                                          std::chrono::milliseconds time_limit,
                                          std::size_t max_bytes, const std::atomic<bool>& stop) {
  if (stop) return std::unexpected(std::string("the program is quitting"));
  const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string("could not create the request"));
  const std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, ("Accept: " + accept).c_str()));
  Sink sink{{}, max_bytes};
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_XFERINFOFUNCTION, &keep_going);
  curl_easy_setopt(easy.get(), CURLOPT_XFERINFODATA, &stop);
  curl_easy_setopt(easy.get(), CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = curl_easy_perform(easy.get());
  if (code == CURLE_WRITE_ERROR) return std::unexpected(std::string("the answer is too large"));
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return std::unexpected(std::string("the program is quitting"));
  }
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  Fetched fetched;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &fetched.status);
  fetched.body = std::move(sink.body);
  return fetched;
}

}  // namespace brisel::update
