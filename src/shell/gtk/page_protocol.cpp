/*
 * Carries both directions of page traffic on WebKit: asset requests are answered from memory, and
 * script messages become calls whose results go back as reply strings. The policy handler and the
 * scheme handler each test the URI with is_own_page_uri, so a request is checked even when no
 * navigation led to it. Objects that must outlive a handler are kept by explicit references,
 * released once the answer is made.
 */
#include "shell/gtk/page_protocol.hpp"

#include <memory>
#include <string_view>

#include "shell/page_origin.hpp"

namespace brisel::shell::gtk {
namespace {

void finish_not_found(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The body's bytes stay owned by a string until WebKit has read them.
GBytes* bytes_of(std::string body) {
  // The string lives on the heap because a short body may be stored inside the string object
  // itself; moving that object would leave the GBytes pointing at its old storage. Ownership
  // passes to the free function only after the GBytes exists.
  auto owned = std::make_unique<std::string>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { std::unique_ptr<std::string>(static_cast<std::string*>(data)); },
      owned.get());
  (void)owned.release();
  return bytes;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves responses to WebKit's default handling; TRUE below means that the decision has
  // been made here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;
  }
  // Pages never leave the program's own scheme and never open windows: links, redirects and
  // dropped files are refused here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // With responses and new windows handled above, only navigation actions remain, which makes this
  // cast valid.
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (is_own_page_uri(uri != nullptr ? uri : "")) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

}  // namespace

void serve_scheme_request(WebKitURISchemeRequest* request, const PageAssets& assets) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_own_page_uri(uri != nullptr ? uri : "")) {
    finish_not_found(request, "unknown host");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto response = serve_page_request(assets, path != nullptr ? path : "");
  if (!response) {
    finish_not_found(request, "not found");
    return;
  }
  GBytes* bytes = bytes_of(std::move(response->body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(answer, response->content_type.c_str());
  // The answer takes ownership of these headers, so they are not released below, unlike the stream
  // and the bytes, whose local references are dropped after the request is finished.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(page_origin).c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void receive_script_message(JSCValue* message, WebKitScriptMessageReply* reply, CallOrigin origin,
                            Shell& shell, const Dispatch& dispatch) {
  JSCContext* context = jsc_value_get_context(message);
  // The handler only borrows the context and the reply, while the answer may come after it
  // returns. These two references are released in finish.
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  // The responder keeps a reference to the shell, which must therefore outlive any call still
  // unanswered.
  Responder responder([&shell, context, reply](const CommandResult& result) {
    // The reply text is built on the answering thread, but the JavaScript value is created and
    // returned on the main thread. The closure owns its copy of the text, so the result need not
    // survive the hop.
    auto finish = [context, reply, text = reply_message(result)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (shell.on_main_thread()) {
      finish();
    } else {
      shell.post_to_main(std::move(finish));
    }
  });
  // A message that is not a string leaves this null, which g_free accepts.
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  auto call = parse_call_message(text != nullptr ? text : "", std::move(origin));
  g_free(text);
  if (!call) {
    // A call that cannot be parsed is rejected through the same responder, so this path also
    // releases the references taken above.
    responder.reject(call.error());
  } else {
    dispatch(std::move(*call), std::move(responder));
  }
}

void keep_view_on_own_pages(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), nullptr);
}

bool shows_own_page(WebKitWebView* view) {
  // A view without a URI yet is also answered with false, before the string is examined.
  if (view == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && is_own_page_uri(uri);
}

}  // namespace brisel::shell::gtk
