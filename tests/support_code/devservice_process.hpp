#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support_code/child_process.hpp"

namespace brisel::test {

// The development service on a free loopback port, for one test. Stopped by its process id.
class DevService {
 public:
  // `extra_arguments` follow "--port 0" on the command line (e.g. a certificate).
  explicit DevService(const std::vector<std::string>& extra_arguments = {});

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string base_url() const;
  // The service API over https, when started with a certificate ("--cert", "--private-key").
  [[nodiscard]] std::string https_base_url() const;

  // POST /__control with an action; the answer's JSON. Throws on failure.
  support::Json control(const support::Json& action) const;
  // POST to a control route of a module (e.g. "/__control/signin"); the answer's JSON.
  support::Json control_at(const std::string& path, const support::Json& body) const;
  // The API requests the service received, oldest first.
  [[nodiscard]] support::Json requests() const;
  // Whether a request on this route ("grant", "polish", "me", ...) is among them.
  [[nodiscard]] bool requested(const std::string& route) const;
  // A fresh access token of the service's user, expiring `expires_in` seconds from now.
  [[nodiscard]] std::string issue_token(std::int64_t expires_in = 30 * 24 * 3600) const;
  // Replaces a token as a refresh by another caller would: the service refuses `token` from
  // now on. The token that replaces it.
  [[nodiscard]] std::string replace_token(const std::string& token) const;
  // Makes a route ("grant", "finish", "polish", "command", "me", "refresh", "token" or "*")
  // answer abnormally; see tools/devservice/README.md for the members.
  void fault(const std::string& route, support::Json fault) const;
  // Chooses how the speech sessions of the following grants behave (POST /__control/speech);
  // the answer's JSON.
  support::Json choose_speech(const support::Json& choice) const;
  // Ends the service as a crash would end it, mid-answer: its connections drop.
  void kill();

 private:
  ChildProcess process_;
  std::uint16_t port_ = 0;
  std::uint16_t https_port_ = 0;
};

// A loopback port where nothing listens (connections are refused).
std::uint16_t closed_port();

// One answer of the service as a browser receives it, without following a redirect.
struct WebAnswer {
  long status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};
// GET `url`, or POST `form` (already encoded as application/x-www-form-urlencoded) to it.
WebAnswer browse(const std::string& url, const std::optional<std::string>& form = std::nullopt);

}  // namespace brisel::test
