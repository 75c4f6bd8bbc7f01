/*
 * Checks the path of a page's command from its message to its answer: parsing, the access check by
 * window and origin, the lookup of a handler, its arguments, and the reply. The dispatcher tests
 * share a fixture whose spawn function only stores tasks, so asynchronous commands stand still
 * until the test runs them. Answers are collected through responders, which lets a test count them
 * as well as compare them.
 */
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "shell/access_control.hpp"
#include "shell/ipc.hpp"

namespace brisel::shell {
namespace {

TEST(AccessControl, EachWindowGetsOnlyItsGrant) {
  const auto control = AccessControl::app_windows();
  struct Case {
    std::string window;
    // When false, the same window and command that are otherwise allowed are refused.
    bool local;
    std::string command;
    bool allowed;
  };
  // Window names match by exact case, so "Main" gets nothing. A grant is per command, not per
  // plugin: start_dragging passes for one window while other window commands are refused to
  // "main".
  const Case cases[] = {
      {"main", true, "get_snapshot", true},
      {"overlay", true, "get_ui_language", true},
      {"briselbar", true, "plugin:event|listen", true},
      {"scratchpad", true, "plugin:window|start_dragging", true},
      {"main", true, "plugin:updater|check", false},
      {"main", true, "plugin:updater|install", false},
      {"main", true, "plugin:opener|open_url", false},
      {"main", true, "plugin:autostart|enable", false},
      {"main", true, "plugin:global-shortcut|register", false},
      {"main", true, "plugin:window|hide", false},
      {"main", true, "plugin:window|close", false},
      {"main", true, "plugin:window|set_size", false},
      {"main", false, "get_snapshot", false},
      {"main", false, "plugin:event|listen", false},
      {"other", true, "get_snapshot", false},
      {"Main", true, "get_snapshot", false},
  };
  for (const auto& c : cases) {
    const auto result = control.check({c.window, c.local}, c.command);
    EXPECT_EQ(result.has_value(), c.allowed) << c.window << " " << c.command;
    if (!c.allowed) {
      // The refusal reads the same whether the window, the origin or the command was at fault.
      EXPECT_EQ(result.error(), "Command " + c.command + " not allowed by ACL");
    }
  }
}

// Collects what the dispatcher answers.
struct Answers {
  std::vector<CommandResult> results;
  // The responder keeps a pointer to this object, so the object must stay in place until each of
  // its responders has answered or gone.
  Responder responder() {
    return Responder([this](const CommandResult& result) { results.push_back(result); });
  }
};

CommandCall call_of(std::string name, support::Json args = support::Json::object(),
                    std::string window = "main", bool local = true) {
  return {std::move(name), std::move(args), {std::move(window), local}};
}

class Dispatcher : public ::testing::Test {
 protected:
  // The spawn function stores the task instead of starting it, so a test can look between the
  // dispatch and the answer.
  Dispatcher()
      : dispatcher(access, registry,
                   [this](runtime::Task<void> task) { spawned.push_back(std::move(task)); }) {
    registry.add_sync("get_ui_language",
                      [](const CommandCall&) -> CommandResult { return std::string("\"en\""); });
    registry.add_sync("copy_text", [](const CommandCall& call) -> CommandResult {
      // A missing or mistyped argument returns here with the helper's own message; an empty string
      // passes this step and is refused by the next.
      auto text = string_argument(call, "text");
      if (!text) return std::unexpected(text.error());
      if (text->empty()) return std::unexpected(std::string("Clipboard unavailable: empty"));
      return std::string("null");
    });
    registry.add_async("sign_in", [](CommandCall) -> runtime::Task<CommandResult> {
      co_return std::string("{\"signedIn\":true}");
    });
    dispatcher.add_shell_command("plugin:event|listen",
                                 [](const CommandCall&) -> CommandResult { return "1"; });
  }

  // Runs the spawned tasks to their end on a private context.
  void run_spawned() {
    runtime::asio::io_context context;
    for (auto& task : spawned)
      runtime::asio::co_spawn(context, std::move(task), runtime::asio::detached);
    // The stored tasks are moved-from by now; clearing them lets a test dispatch and run again.
    spawned.clear();
    context.run();
  }

  // The access rules, the registry and the task list stand before the dispatcher because members
  // are built in order and its constructor is given them. Commands added to the registry later are
  // still found, as the throwing ones below show.
  AccessControl access = AccessControl::app_windows();
  CommandRegistry registry;
  std::vector<runtime::Task<void>> spawned;
  IpcDispatcher dispatcher;
  Answers answers;
};

TEST_F(Dispatcher, AnswersKnownCommandsAndRejectsTheRest) {
  dispatcher.dispatch(call_of("get_ui_language"), answers.responder());
  dispatcher.dispatch(call_of("Get_ui_language"), answers.responder());
  dispatcher.dispatch(call_of("getuilanguage"), answers.responder());
  dispatcher.dispatch(call_of("get_ui_language "), answers.responder());
  dispatcher.dispatch(call_of("plugin:event|listen"), answers.responder());
  dispatcher.dispatch(call_of("plugin:updater|check"), answers.responder());
  dispatcher.dispatch(call_of("get_ui_language", support::Json::object(), "main", false),
                      answers.responder());
  ASSERT_EQ(answers.results.size(), 7u);
  EXPECT_EQ(answers.results[0], CommandResult("\"en\""));
  EXPECT_EQ(answers.results[1].error(), "Command Get_ui_language not found");
  EXPECT_EQ(answers.results[2].error(), "Command getuilanguage not found");
  // Two spaces: the first belongs to the name, which is not trimmed, and the second to the
  // message.
  EXPECT_EQ(answers.results[3].error(), "Command get_ui_language  not found");
  EXPECT_EQ(answers.results[4], CommandResult("1"));
  // Unlike the misspelt names, which pass the access check and fail at the lookup, this one is
  // stopped by the check.
  EXPECT_EQ(answers.results[5].error(), "Command plugin:updater|check not allowed by ACL");
  EXPECT_EQ(answers.results[6].error(), "Command get_ui_language not allowed by ACL");
}

TEST_F(Dispatcher, ABadArgumentRejectsBeforeTheBodyRuns) {
  dispatcher.dispatch(call_of("copy_text"), answers.responder());
  dispatcher.dispatch(call_of("copy_text", {{"text", 3}}), answers.responder());
  dispatcher.dispatch(call_of("copy_text", {{"text", ""}}), answers.responder());
  dispatcher.dispatch(call_of("copy_text", {{"text", "hi"}}), answers.responder());
  ASSERT_EQ(answers.results.size(), 4u);
  EXPECT_EQ(answers.results[0].error(),
            "invalid args `text` for command `copy_text`: missing required key");
  // Only the start is compared, which leaves the wording about the wrong type free.
  EXPECT_TRUE(
      answers.results[1].error().starts_with("invalid args `text` for command `copy_text`"));
  EXPECT_EQ(answers.results[2].error(), "Clipboard unavailable: empty");
  EXPECT_EQ(answers.results[3], CommandResult("null"));
}

TEST_F(Dispatcher, AsynchronousCommandsAnswerWhenTheirTaskEnds) {
  dispatcher.dispatch(call_of("sign_in"), answers.responder());
  dispatcher.dispatch(call_of("sign_in"), answers.responder());
  // Dispatching alone answers nothing; each call has left its own task in the list.
  EXPECT_TRUE(answers.results.empty());
  ASSERT_EQ(spawned.size(), 2u);
  run_spawned();
  ASSERT_EQ(answers.results.size(), 2u);
  EXPECT_EQ(answers.results[1], CommandResult("{\"signedIn\":true}"));
}

TEST_F(Dispatcher, ABodyThatThrowsRejectsOnlyItsOwnCall) {
  registry.add_sync("sync_error", [](const CommandCall&) -> CommandResult {
    throw std::runtime_error("disk on fire");
  });
  // An int has no what(), so the rejection falls back to a fixed text.
  registry.add_sync("sync_odd", [](const CommandCall&) -> CommandResult { throw 7; });
  registry.add_async("async_error", [](CommandCall) -> runtime::Task<CommandResult> {
    throw std::logic_error("lost the thread");
    // Never reached, but it makes the lambda a coroutine: the throw then happens when the task
    // runs, not while it is made.
    co_return std::string("null");
  });
  // Not a coroutine: it throws while the task is being made.
  registry.add_async("async_unmade",
                     [](CommandCall) -> runtime::Task<CommandResult> { throw std::bad_alloc(); });
  // The fixture has already added this name; the handler given last is the one that answers.
  dispatcher.add_shell_command("plugin:event|listen", [](const CommandCall&) -> CommandResult {
    throw std::runtime_error("no listeners");
  });

  struct Case {
    std::string command;
    std::string rejection;
  };
  const Case cases[] = {
      {"sync_error", "Command sync_error failed: disk on fire"},
      {"sync_odd", "Command sync_odd failed: unknown error"},
      {"async_error", "Command async_error failed: lost the thread"},
      {"async_unmade", "Command async_unmade failed: std::bad_alloc"},
      {"plugin:event|listen", "Command plugin:event|listen failed: no listeners"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, and it must outlive the run below, since the responder writes into it.
    Answers one;
    dispatcher.dispatch(call_of(c.command), one.responder());
    run_spawned();
    // Exactly one: a failing body must not also cause a second answer when its responder goes.
    ASSERT_EQ(one.results.size(), 1u) << c.command;
    EXPECT_EQ(one.results[0], CommandResult(std::unexpected(c.rejection))) << c.command;
  }
  dispatcher.dispatch(call_of("get_ui_language"), answers.responder());
  EXPECT_EQ(answers.results.at(0), CommandResult("\"en\"")) << "the other commands still answer";
}

// The first answer wins, and a responder that goes without one rejects. Of the two results, one is
// the "1", with "late" ignored and nothing added on destruction; the other comes from the dropped
// responder.
TEST(Responder, AnswersExactlyOnceAndRejectsWhenDropped) {
  std::vector<CommandResult> results;
  {
    Responder responder([&](const CommandResult& r) { results.push_back(r); });
    responder.resolve("1");
    responder.reject("late");
  }
  {
    Responder dropped([&](const CommandResult& r) { results.push_back(r); });
  }
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], CommandResult("1"));
  EXPECT_FALSE(results[1].has_value());
}

TEST(Arguments, TypesAsThePagesSendThem) {
  const auto call = call_of("briselbar_toast_action",
                            {{"id", 7}, {"accept", true}, {"code", nullptr}, {"neg", -1}});
  EXPECT_EQ(unsigned_argument(call, "id").value(), 7u);
  // A negative number is an error rather than wrapping round to a huge unsigned one.
  EXPECT_FALSE(unsigned_argument(call, "neg").has_value());
  EXPECT_TRUE(bool_argument(call, "accept").value());
  EXPECT_FALSE(bool_argument(call, "id").has_value());
  // Null and a missing key both succeed with no value, while a present value of another type is an
  // error.
  EXPECT_EQ(optional_string_argument(call, "code").value(), std::nullopt);
  EXPECT_EQ(optional_string_argument(call, "missing").value(), std::nullopt);
  EXPECT_FALSE(optional_string_argument(call, "id").has_value());
}

TEST(CallMessages, ParseAndReply) {
  // The window and its origin are passed beside the text, not read from it, so a message here does
  // not name its own sender.
  const auto call =
      parse_call_message(R"({"cmd":"copy_text","args":{"text":"a"}})", {"main", true});
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->name, "copy_text");
  EXPECT_EQ(call->args["text"], "a");
  // In turn: no JSON at all, not an object, a name that is not a string, arguments that are not an
  // object, and text after a complete object.
  for (const char* bad :
       {"", "[]", R"({"cmd":1})", R"({"cmd":"x","args":[]})", R"({"cmd":"x"} x)"}) {
    EXPECT_FALSE(parse_call_message(bad, {"main", true}).has_value()) << bad;
  }
  // A successful value is already JSON and goes in as it stands, so [1] stays an array; an error
  // is plain text, and is quoted and escaped.
  EXPECT_EQ(reply_message(CommandResult("[1]")), R"({"ok":true,"value":[1]})");
  EXPECT_EQ(reply_message(CommandResult(std::unexpected(std::string("a \"b\"")))),
            R"({"ok":false,"error":"a \"b\""})");
}

}  // namespace
}  // namespace brisel::shell
