/*
 * Downloads over HTTP with libcurl for the updater, blocking the calling thread. An address is
 * parsed and checked against the rules before a request is made, and libcurl's own protocol limits
 * keep redirects to https. While the transfer runs, one callback collects the body up to a size
 * limit and another watches the stop flag; each can end the transfer, and the resulting code is
 * turned into a message.
 */
#include "update/package_fetch.hpp"

#include <arpa/inet.h>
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
  // A body of exactly `max_bytes` is accepted: with a limit of 10 and 6 bytes held, a chunk of 4
  // fits and one of 5 is refused whole. Returning fewer bytes than were offered is what makes
  // libcurl report a write error.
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
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A part of a parsed address, lower-cased by the parser for scheme and host; empty when absent.
std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  // libcurl allocated the text, so it must be released with curl_free once copied.
  curl_free(text);
  return value;
}

bool is_loopback_host(const std::string& host) {
  // The parser keeps the brackets of an IPv6 host, so they are part of the comparison.
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

std::expected<void, std::string> check_update_address(const std::string& url,
                                                      const FetchRules& rules) {
  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // With no flags set the parser guesses no scheme, so an address without one is refused. Checking
  // parsed parts rather than a prefix keeps "localhost.example" from passing as "localhost".
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::unexpected("not a valid address: " + url);
  }
  const std::string scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  if (scheme == "https") return {};
  if (scheme == "http" && rules.allow_loopback_http &&
      is_loopback_host(url_part(parsed.get(), CURLUPART_HOST))) {
    return {};
  }
  return std::unexpected("updates are fetched over https only, not from " + url);
}

std::expected<Fetched, std::string> fetch(const std::string& url, const std::string& accept,
                                          const FetchRules& rules,
                                          std::chrono::milliseconds time_limit,
                                          std::size_t max_bytes, const std::atomic<bool>& stop) {
  if (stop) return std::unexpected(std::string("the program is quitting"));
  if (auto allowed = check_update_address(url, rules); !allowed) {
    return std::unexpected(std::move(allowed.error()));
  }
  const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string("could not create the request"));
  // libcurl keeps only a pointer to this list, so it must live until the transfer is over.
  const std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, ("Accept: " + accept).c_str()));
  Sink sink{{}, max_bytes};
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  // Plain http only for the first request, which passed the check above; a redirect never
  // leads to http.
  curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  if (rules.ca_file) curl_easy_setopt(easy.get(), CURLOPT_CAINFO, rules.ca_file->c_str());
  curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
  // Limits the whole transfer, redirects included. libcurl takes 0 as no limit.
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  // Keeps libcurl from using signals for timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_XFERINFOFUNCTION, &keep_going);
  curl_easy_setopt(easy.get(), CURLOPT_XFERINFODATA, &stop);
  // Despite its name this turns the progress callback on; without it `keep_going` would never be
  // called and `stop` would go unnoticed.
  curl_easy_setopt(easy.get(), CURLOPT_NOPROGRESS, 0L);
  const CURLcode code = curl_easy_perform(easy.get());
  // The write callback fails only on the size limit, so this code can be reported as such.
  if (code == CURLE_WRITE_ERROR) return std::unexpected(std::string("the answer is too large"));
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return std::unexpected(std::string("the program is quitting"));
  }
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  Fetched fetched;
  // An HTTP error such as 404 is still a success here, with its status and body; the caller must
  // look at the status. libcurl writes a long, which fixes the field's type.
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &fetched.status);
  fetched.body = std::move(sink.body);
  return fetched;
}

}  // namespace brisel::update
