#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/asio.hpp"
#include "shell/access_control.hpp"
#include "support/json.hpp"

namespace brisel::shell {

// A command's answer: finished JSON text, or the error text the page receives as rejection.
using CommandResult = std::expected<std::string, std::string>;

// Answers one call exactly once, from any thread. The transport decides how the answer reaches
// the page; a responder dropped without an answer rejects the call.
class Responder {
 public:
  using Deliver = std::function<void(const CommandResult&)>;
  explicit Responder(Deliver deliver);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  ~Responder();

  void resolve(std::string json_text);
  void reject(std::string error_text);
  void answer(const CommandResult& result);

 private:
  struct State {
    Deliver deliver;
    std::atomic<bool> answered{false};
  };
  std::unique_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  support::Json args;  // an object
  CallOrigin origin;
};

// Readers of the call's arguments. Their errors are the shell's invalid-argument messages,
// which name the key and the command.
std::expected<std::string, std::string> string_argument(const CommandCall& call,
                                                        std::string_view key);
std::expected<std::optional<std::string>, std::string> optional_string_argument(
    const CommandCall& call, std::string_view key);
std::expected<bool, std::string> bool_argument(const CommandCall& call, std::string_view key);
std::expected<std::uint64_t, std::string> unsigned_argument(const CommandCall& call,
                                                            std::string_view key);
std::string invalid_argument_message(std::string_view command, std::string_view key,
                                     std::string_view reason);

// The program's commands by name. A synchronous body runs on the main thread inside the call;
// an asynchronous one runs as a task and answers when it ends. A body that throws rejects its
// call with "Command <name> failed: <reason>"; nothing else is affected.
class CommandRegistry {
 public:
  using SyncBody = std::function<CommandResult(const CommandCall&)>;
  using AsyncBody = std::function<runtime::Task<CommandResult>(CommandCall)>;
  using Spawn = std::function<void(runtime::Task<void>)>;

  void add_sync(std::string name, SyncBody body);
  void add_async(std::string name, AsyncBody body);
  [[nodiscard]] bool contains(std::string_view name) const;

  // Runs a known command and returns true, or returns false and leaves the call unanswered.
  bool invoke(CommandCall call, Responder& responder, const Spawn& spawn) const;

 private:
  struct Entry {
    SyncBody sync;
    AsyncBody async;
  };
  std::map<std::string, Entry, std::less<>> commands_;
};

// The shell's side of every page call: the access check, the shell's own commands, then the
// program's commands; an unknown name is rejected with "Command <name> not found".
class IpcDispatcher {
 public:
  using ShellCommand = std::function<CommandResult(const CommandCall&)>;

  IpcDispatcher(const AccessControl& access, const CommandRegistry& commands,
                CommandRegistry::Spawn spawn);

  void add_shell_command(std::string name, ShellCommand body);
  void dispatch(CommandCall call, Responder responder) const;

 private:
  const AccessControl& access_;
  const CommandRegistry& commands_;
  CommandRegistry::Spawn spawn_;
  std::map<std::string, ShellCommand, std::less<>> shell_commands_;
};

// Parses one message of the page transport: {"cmd": text, "args": object}.
std::expected<CommandCall, std::string> parse_call_message(std::string_view text,
                                                           CallOrigin origin);

// The reply text the page transport carries: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string reply_message(const CommandResult& result);

}  // namespace brisel::shell
