/*
 * Brings up a private bus and keyring daemon in a temporary home and returns once the keyring
 * answers a read. The constructor saves each environment variable as it overwrites it, and starts
 * the bus first because the keyring needs its address. The destructor stops both, then puts the
 * variables back.
 */
#include "support_code/session_keyring.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/linux/secret_service_store.hpp"

namespace brisel::test {
namespace {}  // namespace

bool SessionKeyring::available() {
  return program_exists("dbus-daemon") && program_exists("gnome-keyring-daemon");
}

void SessionKeyring::set_environment(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  // Copied before setenv, which can invalidate `old`; nullopt records a variable that was unset,
  // as distinct from one set to an empty string.
  saved_environment_.emplace_back(name,
                                  old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  ::setenv(name, value.c_str(), 1);
}

SessionKeyring::SessionKeyring() {
  std::filesystem::create_directories(runtime_dir());
  ::chmod(runtime_dir().c_str(), 0700);
  for (const auto& dir : {data_home(), config_home(), home() / "cache"}) {
    std::filesystem::create_directories(dir);
  }
  set_environment("HOME", home().string());
  set_environment("XDG_RUNTIME_DIR", runtime_dir().string());
  set_environment("XDG_DATA_HOME", data_home().string());
  set_environment("XDG_CONFIG_HOME", config_home().string());
  // Made by the program, owner-only, as it makes it on a new account.
  set_environment("XDG_STATE_HOME", state_home().string());
  set_environment("XDG_CACHE_HOME", (home() / "cache").string());
  bus_.emplace();
  const std::string& address = bus_->address();
  set_environment("DBUS_SESSION_BUS_ADDRESS", address);
  keyring_.emplace(std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock",
                                            "--components=secrets"},
                   std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address},
                   std::string("test-password"));
  platform::linux_desktop::SecretServiceStore store;
  // The daemon needs time to come up: 100 attempts with 100 ms pauses allow about ten seconds plus
  // the reads' own time.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (store.read_token().has_value()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("gnome-keyring-daemon did not come up");
}

SessionKeyring::~SessionKeyring() {
  // The keyring goes first, while the bus it is connected to still runs.
  keyring_.reset();
  bus_.reset();
  // Newest first, so that a name set twice ends with its oldest saved value.
  for (auto it = saved_environment_.rbegin(); it != saved_environment_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

}  // namespace brisel::test
