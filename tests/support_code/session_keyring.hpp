#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support_code/child_process.hpp"
#include "support_code/stand_in_secret_service.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::test {

// A desktop session of the test's own: a temporary home with its XDG folders, a session bus
// that activates nothing, and an unlocked gnome-keyring-daemon serving the Secret Service on
// it. The environment points at them while the object lives and is restored afterwards; both
// daemons are stopped by their process ids.
class SessionKeyring {
 public:
  SessionKeyring();
  ~SessionKeyring();
  SessionKeyring(const SessionKeyring&) = delete;
  SessionKeyring& operator=(const SessionKeyring&) = delete;

  // Whether dbus-daemon and gnome-keyring-daemon are installed.
  static bool available();

  [[nodiscard]] const std::filesystem::path& home() const { return home_.path(); }
  [[nodiscard]] std::filesystem::path data_home() const { return home() / "data"; }
  [[nodiscard]] std::filesystem::path config_home() const { return home() / "config"; }
  [[nodiscard]] std::filesystem::path state_home() const { return home() / "state"; }
  [[nodiscard]] std::filesystem::path runtime_dir() const { return home() / "run"; }

 private:
  void set_environment(const char* name, const std::string& value);

  TempDir home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_environment_;
  std::optional<PrivateSessionBus> bus_;
  std::optional<ChildProcess> keyring_;
};

}  // namespace brisel::test
