#pragma once

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support_code/child_process.hpp"
#include "support_code/temp_dir.hpp"

namespace brisel::test {

// A session bus of the test's own (dbus-daemon) that activates nothing: no keyring starts unless
// the test starts one. Stopped by its process id.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  TempDir folder_;
  std::optional<ChildProcess> daemon_;
  std::string address_;
};

// A Secret Service of the test's own on a given bus, on a thread of its own, holding what a
// keyring holds on a desktop where it prompts:
// - no default collection: storing an item asks to create one, and that prompt ("Choose
//   password for new keyring") never completes, not even when dismissed;
// - one item of the program's, `stored_token`, in a locked collection: reading it asks to unlock,
//   and that prompt completes only when the test says so (as the user typing the password).
class StandInSecretService {
 public:
  StandInSecretService(const std::string& bus_address, std::string stored_token);
  ~StandInSecretService();
  StandInSecretService(const StandInSecretService&) = delete;
  StandInSecretService& operator=(const StandInSecretService&) = delete;

  // Waits until `count` prompts in all have been shown; false when they were not within `timeout`.
  bool wait_for_prompts(int count, std::chrono::milliseconds timeout);
  // How many prompts clients dismissed.
  int dismissed();
  // Answers every shown unlock prompt, which unlocks the collection.
  void complete_unlock_prompts();
  // What the service holds, kept on its thread.
  struct State;

 private:
  void run(const std::string& bus_address);

  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::string failure_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace brisel::test
