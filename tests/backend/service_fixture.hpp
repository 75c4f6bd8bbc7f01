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
  support::SharedRef<FakeCredentialStore> shared_store =
      support::make_shared_ref<FakeCredentialStore>();
  FakeCredentialStore& store = *shared_store;
  support::SharedRef<state::RwLocked<state::AuthState>> shared_auth =
      support::make_shared_ref<state::RwLocked<state::AuthState>>(state::AuthState{});
  state::RwLocked<state::AuthState>& auth = *shared_auth;
  runtime::asio::thread_pool pool{2};
  auth::RenewalGate renewals;
  std::atomic<int> events{0};
  // The account as its detached tasks share it, and as the others read it.
  support::SharedRef<const auth::AccountAccess> shared_access =
      support::make_shared_ref<const auth::AccountAccess>(auth::AccountAccess{
          shared_auth, dir.path() / "secrets.json", shared_store, [this] { ++events; }, *client,
          service.base_url(), pool, renewals, runtime::system_clock()});
  const auth::AccountAccess& access = *shared_access;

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
