#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "auth/account_access.hpp"
#include "auth/renewal_gate.hpp"
#include "backend/client.hpp"
#include "backend/http_client.hpp"
#include "fakes/fake_credential_store.hpp"
#include "runtime/clock.hpp"
#include "state/i18n.hpp"
#include "support_code/devservice_process.hpp"
#include "support_code/run_task.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::test {

// The development service, a client with the build's settings, and an account wired to both.
class ServiceFixture : public ::testing::Test {
 protected:
  ServiceFixture() { state::set_current_ui_language("en"); }

  DevService service;
  std::unique_ptr<backend::HttpClient> client =
      backend::HttpClient::create(backend::backend_client_settings()).value();
  TempDir dir;
  FakeCredentialStore store;
  state::RwLocked<state::AuthState> auth{state::AuthState{}};
  runtime::asio::thread_pool pool{2};
  auth::RenewalGate renewals;
  std::atomic<int> events{0};
  auth::AccountAccess access{auth,
                             dir.path() / "secrets.json",
                             store,
                             [this] { ++events; },
                             *client,
                             service.base_url(),
                             pool,
                             renewals,
                             runtime::system_clock()};

  void sign_in(const std::string& token, std::optional<state::UserSummary> user = {}) {
    auth.replace(state::AuthState{token, std::move(user)});
  }

  // The route names of the API requests the service received, in order.
  std::vector<std::string> routes() const {
    std::vector<std::string> names;
    for (const auto& request : service.requests()) {
      names.push_back(request["route"].get<std::string>());
    }
    return names;
  }
};

}  // namespace brisel::test
