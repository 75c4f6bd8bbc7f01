/*
 * Carries a page's call from message text to reply text. parse_call_message builds the call, the
 * dispatcher checks access and picks a shell command or a registry entry, and the result leaves
 * through a Responder, which delivers only the first answer. Whoever holds the Responder still
 * owes the answer: it stays with the dispatcher for synchronous commands and moves into the task
 * for asynchronous ones. An exception from a command body becomes a rejection of that call.
 */
#include "shell/ipc.hpp"

#include <exception>
#include <limits>

#include "support/log.hpp"

namespace brisel::shell {

// The state sits on the heap because an atomic cannot be moved; a moved-from responder is known by
// its null state.
Responder::Responder(Deliver deliver) : state_(std::make_unique<State>()) {
  state_->deliver = std::move(deliver);
}

// A moved-from responder stays silent here, and after an earlier answer this rejection does
// nothing.
Responder::~Responder() {
  if (state_) {
    reject("The command ended without an answer.");
  }
}

void Responder::answer(const CommandResult& result) {
  // The exchange returns the old value, so when two threads answer at once only one of them sees
  // false and delivers.
  if (!state_ || state_->answered.exchange(true)) {
    return;
  }
  state_->deliver(result);
}

void Responder::resolve(std::string json_text) { answer(CommandResult(std::move(json_text))); }

void Responder::reject(std::string error_text) {
  answer(CommandResult(std::unexpected(std::move(error_text))));
}

std::string invalid_argument_message(std::string_view command, std::string_view key,
                                     std::string_view reason) {
  // Key "id" of command "open" with the reason "missing required key" gives: invalid args `id` for
  // command `open`: missing required key.
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

namespace {

// The pointer leads into call.args, so it holds only while the call is neither changed nor moved.
// Null means that the key is absent.
const support::Json* member(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  const auto found = call.args.find(std::string(key));
  return found == call.args.end() ? nullptr : &*found;
}

std::string missing_or_wrong(const support::Json* value, std::string_view expected) {
  if (value == nullptr) return "missing required key";
  return "invalid type: " + std::string(support::json_type_name(*value)) + ", expected " +
         std::string(expected);
}

}  // namespace

std::expected<std::string, std::string> string_argument(const CommandCall& call,
                                                        std::string_view key) {
  const auto* value = member(call, key);
  if (value == nullptr || !value->is_string()) {
    return std::unexpected(
        invalid_argument_message(call.name, key, missing_or_wrong(value, "a string")));
  }
  return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_string_argument(
    const CommandCall& call, std::string_view key) {
  const auto* value = member(call, key);
  // An absent key and an explicit null both count as no value; another type is an error.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return std::unexpected(
        invalid_argument_message(call.name, key, missing_or_wrong(value, "a string or null")));
  }
  return std::optional<std::string>(value->get<std::string>());
}

std::expected<bool, std::string> bool_argument(const CommandCall& call, std::string_view key) {
  const auto* value = member(call, key);
  if (value == nullptr || !value->is_boolean()) {
    return std::unexpected(
        invalid_argument_message(call.name, key, missing_or_wrong(value, "a boolean")));
  }
  return value->get<bool>();
}

std::expected<std::uint64_t, std::string> unsigned_argument(const CommandCall& call,
                                                            std::string_view key) {
  const auto* value = member(call, key);
  if (value != nullptr && value->is_number_unsigned()) return value->get<std::uint64_t>();
  // A number may also be stored as signed: a signed 7 is accepted as 7, while -1 falls through to
  // the error.
  if (value != nullptr && value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::unexpected(
      invalid_argument_message(call.name, key, missing_or_wrong(value, "an unsigned integer")));
}

// Adding a name again replaces its entry, whichever kind it was. Only one of the two bodies is
// filled, and invoke tells the kind by whether sync is set.
void CommandRegistry::add_sync(std::string name, SyncBody body) {
  commands_[std::move(name)] = Entry{std::move(body), {}};
}

void CommandRegistry::add_async(std::string name, AsyncBody body) {
  commands_[std::move(name)] = Entry{{}, std::move(body)};
}

bool CommandRegistry::contains(std::string_view name) const { return commands_.contains(name); }

namespace {

// The rejection of a call whose body threw: a defect of that command, which is logged and ends
// only the call.
CommandResult failure_of(std::string_view name, const std::exception_ptr& error) {
  // Stays as it is when the thrown value does not derive from std::exception, since the catch-all
  // below has nothing to read.
  std::string reason = "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
  }
  std::string text = "Command " + std::string(name) + " failed: " + reason;
  support::log_line(text);
  return std::unexpected(std::move(text));
}

template <class Body>
CommandResult run_guarded(std::string_view name, const Body& body, const CommandCall& call) {
  try {
    return body(call);
  } catch (...) {
    return failure_of(name, std::current_exception());
  }
}

// A plain function builds the task, so that no temporary lives inside a co_await expression.
runtime::Task<void> answer_when_done(std::string name, runtime::Task<CommandResult> body,
                                     Responder responder) {
  // The coroutine owns its parameters, so the responder lives as long as the task. If the task is
  // destroyed before it finishes, the responder's destructor rejects the call.
  CommandResult result;
  try {
    result = co_await std::move(body);
  } catch (...) {
    result = failure_of(name, std::current_exception());
  }
  responder.answer(result);
}

}  // namespace

// The responder comes by reference and is moved from only when a task is spawned, so after false
// the caller can still reject with it.
bool CommandRegistry::invoke(CommandCall call, Responder& responder, const Spawn& spawn) const {
  const auto found = commands_.find(call.name);
  if (found == commands_.end()) {
    return false;
  }
  if (found->second.sync) {
    responder.answer(run_guarded(call.name, found->second.sync, call));
    return true;
  }
  // Copied first, because the call is moved into the body below and the name is still needed for a
  // failure text.
  std::string name = call.name;
  std::optional<runtime::Task<CommandResult>> body;
  try {
    // Making the task can throw before there is anything to await, for instance when the body is a
    // plain function; that failure is answered here, and nothing is spawned.
    body.emplace(found->second.async(std::move(call)));
  } catch (...) {
    responder.answer(failure_of(name, std::current_exception()));
    return true;
  }
  // From here the task owes the answer. The caller's responder is left empty, so its destruction
  // sends no rejection.
  spawn(answer_when_done(std::move(name), std::move(*body), std::move(responder)));
  return true;
}

IpcDispatcher::IpcDispatcher(const AccessControl& access, const CommandRegistry& commands,
                             CommandRegistry::Spawn spawn)
    : access_(access), commands_(commands), spawn_(std::move(spawn)) {}

void IpcDispatcher::add_shell_command(std::string name, ShellCommand body) {
  shell_commands_[std::move(name)] = std::move(body);
}

void IpcDispatcher::dispatch(CommandCall call, Responder responder) const {
  // The check precedes both lookups, so a refused call reaches no command.
  if (auto allowed = access_.check(call.origin, call.name); !allowed) {
    responder.reject(allowed.error());
    return;
  }
  // A shell command name is looked up only among the shell's commands: a registry entry of the
  // same name is not tried, even when the shell has none.
  if (AccessControl::is_shell_command(call.name)) {
    const auto found = shell_commands_.find(call.name);
    if (found != shell_commands_.end()) {
      responder.answer(run_guarded(call.name, found->second, call));
    } else {
      responder.reject("Command " + call.name + " not found");
    }
    return;
  }
  // The call is moved away in the next statement, while the rejection still needs its name.
  const std::string name = call.name;
  if (!commands_.invoke(std::move(call), responder, spawn_)) {
    responder.reject("Command " + name + " not found");
  }
}

std::expected<CommandCall, std::string> parse_call_message(std::string_view text,
                                                           CallOrigin origin) {
  auto parsed = support::parse_json(text);
  if (!parsed) {
    return std::unexpected(std::string("malformed command message"));
  }
  const auto& message = *parsed;
  // The order matters: contains needs an object to find a key, and indexing a const object
  // requires the key to exist.
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    return std::unexpected(std::string("malformed command message"));
  }
  CommandCall call;
  call.name = message["cmd"].get<std::string>();
  // Missing args become an empty object, but args that are present and not an object, null
  // included, make the message malformed.
  call.args = message.contains("args") ? message["args"] : support::Json::object();
  if (!call.args.is_object()) {
    return std::unexpected(std::string("malformed command message"));
  }
  // The origin comes from the caller, never from the message text.
  call.origin = std::move(origin);
  return call;
}

std::string reply_message(const CommandResult& result) {
  if (result) {
    // The value is pasted in unquoted, so a command must return complete JSON text: 3 gives
    // {"ok":true,"value":3}, and a string needs its own quotes. The error below is plain text and
    // is quoted here.
    return "{\"ok\":true,\"value\":" + *result + "}";
  }
  return "{\"ok\":false,\"error\":" + support::json_quote(result.error()) + "}";
}

}  // namespace brisel::shell
