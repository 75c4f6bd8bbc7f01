/*
 * Runs HTTP requests on one background thread that drives curl, and posts results back to the
 * executor of the waiting task. A request goes from send() through SendInitiation and submit()
 * into a queue; the loop in run() takes it out, prepares it, lets curl work on it and passes the
 * outcome to complete(). Cancelling takes the same road: a caller only queues an id or raises a
 * counter, then wakes the thread. The mutex guards the queues, the counters and the stop flag,
 * while the map of running transfers needs no lock because one thread uses it.
 */
#include "backend/http_client.hpp"

#include <curl/curl.h>
#include <pthread.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace brisel::backend {

namespace asio = runtime::asio;
namespace {

using Handler = asio::any_completion_handler<void(HttpResult)>;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// A header value must not be able to end its line early.
bool is_safe_header_value(std::string_view value) {
  // The length 3 makes the NUL one of the characters to look for; a plain literal would end before
  // it. A NUL would cut the header line short when it is passed to curl as a C string.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Removes every occurrence of the request URL from a failure description.
std::string without_url(std::string description, const std::string& url) {
  // An empty search string is found at position 0 every time, so the loop below would not end.
  if (url.empty()) {
    return description;
  }
  // The search restarts at the front because an erase can join two parts into the URL again: with
  // the URL "ab", "aabb" becomes "ab" and then empty.
  for (auto at = description.find(url); at != std::string::npos; at = description.find(url)) {
    description.erase(at, url.size());
  }
  return description;
}

}  // namespace

// The transfer thread and its curl multi handle. Other threads talk to it only through the
// queues under `mutex_`, waking it with curl_multi_wakeup.
class HttpClient::Engine {
 public:
  Engine(HttpClientSettings settings, std::unique_ptr<CURLM, MultiDeleter> multi)
      : settings_(std::move(settings)), multi_(std::move(multi)) {
    thread_ = std::jthread([this] { run(); });
  }

  ~Engine() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_.get());
    thread_.join();
  }

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void submit(HttpRequest request, Handler handler, asio::any_io_executor executor) {
    auto transfer =
        std::make_unique<Transfer>(std::move(request), std::move(handler), std::move(executor));
    auto slot = asio::get_associated_cancellation_slot(transfer->handler);
    {
      std::lock_guard lock(mutex_);
      transfer->id = ++last_id_;
      // cancel() takes the same mutex, so a signal fired right after this cannot queue the id
      // before its transfer is in incoming_. The callback holds the id and not a pointer, because
      // the transfer may have been freed by then.
      if (slot.is_connected()) {
        slot.assign([this, id = transfer->id](asio::cancellation_type) { cancel(id); });
      }
      incoming_.push_back(std::move(transfer));
    }
    curl_multi_wakeup(multi_.get());
  }

  // Each call draws a ticket and waits for a shutdown pass that began at that number or later. If
  // two callers draw 1 and 2 before the thread looks, one pass sets the done count to 2 and
  // releases both.
  void cancel_all() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = ++cancel_all_asked_;
    lock.unlock();
    curl_multi_wakeup(multi_.get());
    lock.lock();
    all_cancelled_.wait(lock, [&] { return cancel_all_done_ >= ticket; });
  }

 private:
  struct Transfer {
    // Built in place: Boost 1.81's any_completion_handler cannot be move-assigned (its move
    // assignment recurses), only move-constructed.
    Transfer(HttpRequest r, Handler h, asio::any_io_executor e)
        : request(std::move(r)), handler(std::move(h)), executor(std::move(e)) {}

    std::uint64_t id = 0;
    // curl keeps a pointer into the JSON body, so the request must live as long as the transfer
    // runs.
    HttpRequest request;
    Handler handler;
    asio::any_io_executor executor;  // tracks work, so the awaiting context keeps running
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    std::string body;
    // Lets describe() tell the size limit from other write errors.
    bool too_large = false;
    std::size_t max_body_bytes = 0;
    char error_buffer[CURL_ERROR_SIZE] = {};
  };

  void cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mutex_);
      cancels_.push_back(id);
    }
    curl_multi_wakeup(multi_.get());
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // A body of exactly the limit is kept: with a limit of 10 and 8 bytes held, a chunk of 2 is
    // appended and a chunk of 3 ends the transfer.
    if (transfer->body.size() + bytes > transfer->max_body_bytes) {
      transfer->too_large = true;
      return 0;  // makes curl stop with a write error
    }
    transfer->body.append(data, bytes);
    return bytes;
  }

  void run() {
    pthread_setname_np(pthread_self(), "brisel-http");
    while (true) {
      std::vector<std::unique_ptr<Transfer>> incoming;
      std::vector<std::uint64_t> cancels;
      std::uint64_t cancel_all_asked = 0;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) {
          incoming = std::move(incoming_);
          break;
        }
        cancel_all_asked = cancel_all_asked_;
        // While a cancel-all is pending the queues stay put, since shut_down() empties incoming_
        // itself. Otherwise both are taken under one lock, so a cancelled id never arrives in an
        // earlier round than its transfer.
        if (cancel_all_asked == cancel_all_done_) {
          incoming.swap(incoming_);
          cancels.swap(cancels_);
        }
      }
      if (cancel_all_asked != cancel_all_done_) {
        shut_down();
        {
          std::lock_guard lock(mutex_);
          cancel_all_done_ = cancel_all_asked;
        }
        all_cancelled_.notify_all();
        continue;
      }
      for (auto& transfer : incoming) {
        start(std::move(transfer));
      }
      // Runs after the starts, so that a request queued and cancelled in the same round is found
      // in active_.
      for (const auto id : cancels) {
        abandon(id);
      }
      int running = 0;
      curl_multi_perform(multi_.get(), &running);
      collect_finished();
      // Waits for network activity, a curl timer or a wakeup, for one second at most. A wakeup
      // sent before this call makes it return at once, so a request queued during the round is not
      // left waiting.
      curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
    }
    shut_down();
  }

  void shut_down() {
    std::vector<std::unique_ptr<Transfer>> left;
    {
      std::lock_guard lock(mutex_);
      left = std::move(incoming_);
    }
    for (auto& transfer : left) {
      complete(std::move(transfer), cancelled());
    }
    // abandon() erases the entry it handles, so the first entry is taken anew until none is left.
    while (!active_.empty()) {
      abandon(active_.begin()->first);
    }
  }

  static HttpResult cancelled() {
    return std::unexpected(TransferFailure{TransferFailure::Kind::cancelled, "cancelled"});
  }

  // A transfer that cannot start is completed at once; otherwise active_ owns it. Moving the
  // unique_ptr leaves the Transfer at the address that prepare() gave to curl.
  void start(std::unique_ptr<Transfer> transfer) {
    if (auto failure = prepare(*transfer)) {
      complete(std::move(transfer), std::unexpected(std::move(*failure)));
      return;
    }
    if (curl_multi_add_handle(multi_.get(), transfer->easy.get()) != CURLM_OK) {
      complete(std::move(transfer),
               std::unexpected(
                   TransferFailure{TransferFailure::Kind::network, "could not start the request"}));
      return;
    }
    const auto id = transfer->id;
    active_.emplace(id, std::move(transfer));
  }

  std::optional<TransferFailure> prepare(Transfer& transfer) {
    const HttpRequest& request = transfer.request;
    const auto limit = request.time_limit.value_or(settings_.total_timeout);
    // curl reads a limit of 0 as "no limit": a request given no time times out at once instead.
    if (limit.count() <= 0 || settings_.connect_timeout.count() <= 0) {
      return TransferFailure{TransferFailure::Kind::timeout, "timed out"};
    }
    transfer.easy.reset(curl_easy_init());
    if (!transfer.easy) {
      return TransferFailure{TransferFailure::Kind::network, "could not create the request"};
    }
    const auto token_ok = !request.bearer_token || is_safe_header_value(*request.bearer_token);
    if (!token_ok || !is_safe_header_value(settings_.api_key)) {
      return TransferFailure{TransferFailure::Kind::network, "invalid header value"};
    }
    std::vector<std::string> lines;
    if (request.bearer_token) {
      lines.push_back("Authorization: Bearer " + *request.bearer_token);
    }
    // An empty "Content-Type:" keeps curl from adding its form type to a POST without body.
    lines.emplace_back(request.json_body ? "Content-Type: application/json" : "Content-Type:");
    lines.emplace_back("Expect:");
    lines.push_back("x-api-key: " + settings_.api_key);  // added last, just before sending
    for (const auto& line : lines) {
      // The append returns the head of the list, or null with the old list intact. From the second
      // line on the head is the same pointer, so a reset without the release would free the list
      // it is meant to keep.
      curl_slist* extended = curl_slist_append(transfer.headers.get(), line.c_str());
      if (extended == nullptr) {
        return TransferFailure{TransferFailure::Kind::network, "out of memory"};
      }
      static_cast<void>(transfer.headers.release());
      transfer.headers.reset(extended);
    }
    transfer.max_body_bytes = settings_.max_body_bytes;
    CURL* easy = transfer.easy.get();
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    // Keeps curl from using signals for timeouts, which do not suit a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Engine::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_buffer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    if (settings_.ca_file) {
      curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.ca_file->c_str());
    }
    if (request.method == HttpMethod::post) {
      // curl does not copy these bytes, so both choices are strings that outlive the transfer. A
      // POST without JSON sends a body of length 0.
      const std::string& body = request.json_body ? *request.json_body : empty_body_;
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    return std::nullopt;
  }

  void abandon(std::uint64_t id) {
    const auto it = active_.find(id);
    if (it == active_.end()) {
      return;  // finished already
    }
    auto transfer = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_.get(), transfer->easy.get());
    complete(std::move(transfer), cancelled());
  }

  void collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg != CURLMSG_DONE) {
        continue;
      }
      Transfer* raw = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
      // Copied now, since the message is no longer valid once its handle is removed from the multi
      // handle.
      const CURLcode code = message->data.result;
      const auto it = active_.find(raw->id);
      auto transfer = std::move(it->second);
      active_.erase(it);
      curl_multi_remove_handle(multi_.get(), transfer->easy.get());
      auto result = outcome(*transfer, code);
      complete(std::move(transfer), std::move(result));
    }
  }

  // A transfer that fails after the status came is still a response: a connection lost in the
  // middle of a 200 gives status 200, the partial body and a body_failure.
  static HttpResult outcome(Transfer& transfer, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    std::optional<TransferFailure> failure;
    if (code != CURLE_OK) {
      failure = describe(transfer, code);
    }
    // curl reports 0 when no response arrived. The range also makes the cast to 16 bits lossless.
    if (status < 100 || status > 999) {
      if (!failure) {
        failure = TransferFailure{TransferFailure::Kind::network, "invalid response status"};
      }
      return std::unexpected(std::move(*failure));
    }
    return HttpResponse{static_cast<std::uint16_t>(status), std::move(transfer.body),
                        std::move(failure)};
  }

  static TransferFailure describe(const Transfer& transfer, CURLcode code) {
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return {TransferFailure::Kind::timeout, "timed out"};
    }
    if (transfer.too_large) {
      return {TransferFailure::Kind::network, "response body too large"};
    }
    std::string description = transfer.error_buffer[0] != '\0'
                                  ? std::string(transfer.error_buffer)
                                  : std::string(curl_easy_strerror(code));
    return {TransferFailure::Kind::network,
            without_url(std::move(description), transfer.request.url)};
  }

  // Posts the handler instead of calling it, to keep the awaiting code off the transfer thread.
  // The executor taken out here keeps its context at work until the post is made.
  static void complete(std::unique_ptr<Transfer> transfer, HttpResult result) {
    auto executor = std::move(transfer->executor);
    asio::post(executor,
               [handler = std::move(transfer->handler), result = std::move(result)]() mutable {
                 // Removes the cancel callback first, so that a later signal no longer reaches the
                 // engine.
                 asio::get_associated_cancellation_slot(handler).clear();
                 std::move(handler)(std::move(result));
               });
  }

  const HttpClientSettings settings_;
  const std::string empty_body_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::mutex mutex_;
  std::condition_variable all_cancelled_;
  std::uint64_t cancel_all_asked_ = 0;
  std::uint64_t cancel_all_done_ = 0;  // written by the transfer thread only
  bool stopping_ = false;
  std::uint64_t last_id_ = 0;
  std::vector<std::unique_ptr<Transfer>> incoming_;
  std::vector<std::uint64_t> cancels_;
  std::map<std::uint64_t, std::unique_ptr<Transfer>> active_;  // only the transfer thread
  std::jthread thread_;
};

namespace {

struct SendInitiation {
  HttpClient::Engine* engine;

  template <class CompletionHandler>
  void operator()(CompletionHandler handler, HttpRequest request) const {
    // A tracked executor counts as outstanding work while the transfer holds it. Without that, a
    // context with nothing else to do could stop before the result is posted.
    auto executor = asio::prefer(asio::get_associated_executor(handler),
                                 asio::execution::outstanding_work.tracked);
    engine->submit(std::move(request), Handler(std::move(handler)),
                   asio::any_io_executor(std::move(executor)));
  }
};

}  // namespace

std::expected<std::unique_ptr<HttpClient>, std::string> HttpClient::create(
    HttpClientSettings settings) {
  // The static runs curl's global setup once, even with concurrent callers, and keeps the result,
  // so a failure is reported to later calls too.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) {
    return std::unexpected(std::string(curl_easy_strerror(global)));
  }
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) {
    return std::unexpected(std::string("curl_multi_init failed"));
  }
  auto engine = std::make_unique<Engine>(std::move(settings), std::move(multi));
  return std::make_unique<HttpClient>(std::move(engine));
}

HttpClient::HttpClient(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

// Defined here because deleting the Engine needs its full definition.
HttpClient::~HttpClient() = default;

void HttpClient::cancel_all() { engine_->cancel_all(); }

runtime::Task<HttpResult> HttpClient::send(HttpRequest request) {
  // Not a coroutine (see runtime::Task): the initiation object carries the request.
  return asio::async_initiate<decltype(asio::use_awaitable), void(HttpResult)>(
      SendInitiation{engine_.get()}, asio::use_awaitable, std::move(request));
}

}  // namespace brisel::backend
