#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access_control.hpp"
#include "shell/page_assets.hpp"

namespace brisel::shell {

enum class TitleBarStyle { visible, transparent, overlay };

// Reads a title-bar style without regard to case; any other text reads as visible.
TitleBarStyle parse_title_bar_style(std::string_view text);

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  bool center = false;
  bool resizable = true;
  bool visible = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  bool create = true;
  bool drag_drop_enabled = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
};

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  std::string pre_release;
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct ProductInfo {
  std::string product_name;
  std::string version;
  SemanticVersion semantic_version;
  std::string identifier;
};

// The updater's settings; its feed address and public key are build-time settings.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // standard base64 of the minisign public-key file; empty: none built in
  std::string windows_install_mode;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The fixed description of the application, built once at start-up and read-only afterwards.
struct AppManifest {
  ProductInfo product;
  std::vector<WindowConfig> windows;
  UpdaterSettings updater;
  PackageInfo package;
  std::unique_ptr<const PageAssets> assets;
  AccessControl access;
  std::string default_window_icon_png;  // "icons/32x32.png"

  [[nodiscard]] const WindowConfig* window(std::string_view label) const;
};

inline constexpr std::array<std::string_view, 4> window_labels{"main", "overlay", "briselbar",
                                                               "scratchpad"};

// Builds the manifest around the page assets. Throws only on a defect of the compiled-in values.
AppManifest build_app_manifest(PageAssets assets);

}  // namespace brisel::shell
