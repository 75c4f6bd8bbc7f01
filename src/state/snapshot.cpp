#include "state/snapshot.hpp"

#include "support/json.hpp"

#ifndef BRISEL_APP_VERSION
#error "the build defines BRISEL_APP_VERSION"
#endif
#ifndef BRISEL_WEB_BASE_URL
#error "the build defines BRISEL_WEB_BASE_URL"
#endif

namespace brisel::state {
namespace {

using support::json_quote;

std::string_view flag(bool value) { return value ? "true" : "false"; }

std::string optional_text(const std::optional<std::string>& text) {
  return text ? json_quote(*text) : "null";
}

std::string shortcut_errors_json(const std::map<std::string, std::string>& errors) {
  std::string out = "{";
  for (const auto& [key, text] : errors) {
    if (out.size() > 1) {
      out += ',';
    }
    out += json_quote(key);
    out += ':';
    out += json_quote(text);
  }
  out += '}';
  return out;
}

}  // namespace

std::string write_snapshot_json(const Snapshot& snapshot) {
  const auto& permissions = snapshot.permissions;
  std::string out;
  out.reserve(2048 + snapshot.settings_json.size());
  out += "{\"settings\":";
  out += snapshot.settings_json;
  out += ",\"account\":{\"signedIn\":";
  out += flag(snapshot.account.signedIn);
  out += ",\"user\":";
  out += snapshot.account.user_json.value_or("null");
  out += "},\"permissions\":{\"microphone\":";
  out += json_quote(permissions.microphone);
  out += ",\"accessibility\":";
  out += flag(permissions.accessibility);
  out += ",\"inputMonitoring\":";
  out += flag(permissions.inputMonitoring);
  out += ",\"required\":";
  out += flag(permissions.required);
  out += "},\"phase\":";
  out += json_quote(snapshot.phase);
  out += ",\"holdKeyActive\":";
  out += flag(snapshot.holdKeyActive);
  out += ",\"shortcutError\":";
  out += optional_text(snapshot.shortcutError);
  out += ",\"shortcutErrors\":";
  out += shortcut_errors_json(snapshot.shortcutErrors);
  out += ",\"update\":";
  out += snapshot.update_json.value_or("null");
  out += ",\"platform\":";
  out += json_quote(snapshot.platform);
  out += ",\"version\":";
  out += json_quote(snapshot.version);
  out += ",\"webBaseUrl\":";
  out += json_quote(snapshot.webBaseUrl);
  out += ",\"systemLanguage\":";
  out += json_quote(snapshot.systemLanguage);
  out += '}';
  return out;
}

SnapshotPermissions read_permissions(platform::Permissions& permissions) {
  SnapshotPermissions read;
  read.microphone = permissions.microphone_permission();
  read.accessibility = permissions.accessibility_granted();
  read.inputMonitoring = permissions.input_monitoring_granted();
  read.required = false;
  return read;
}

std::string app_version() { return BRISEL_APP_VERSION; }

std::string web_base_url() {
  std::string url = BRISEL_WEB_BASE_URL;
  while (url.ends_with('/')) {
    url.pop_back();
  }
  return url;
}

}  // namespace brisel::state
