/*
 * Assembles the application's fixed description from compiled-in values: four window rows, product
 * and package texts, updater settings, page assets and the default icon. build_app_manifest drives
 * it, parsing the build's version first and throwing if that fails, then filling the manifest
 * field by field. The finished object owns its page assets through a unique_ptr, so it can be
 * moved but not copied. The two parsers keep no state and report bad text through their return
 * value.
 */
#include "shell/manifest.hpp"

#include "support/unicode_text.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "support/build_settings.hpp"

namespace brisel::shell {

namespace embedded {
std::span<const support::EmbeddedFile> icon_files();
}  // namespace embedded

namespace {

// Rows are built by copying, so order matters: a setting placed on overlay before the copy also
// reaches bar, and one on main reaches scratchpad. No row sets visible, so all four keep its
// default of false.
std::vector<WindowConfig> window_table() {
  WindowConfig main{};
  main.label = "main";
  main.url = "index.html";
  main.title = "Parlwise Brisel";
  main.size = {920, 640};
  main.min_size = LogicalSize{760, 520};
  main.center = true;
  main.title_bar_style = TitleBarStyle::overlay;
  main.hidden_title = true;

  WindowConfig overlay{};
  overlay.label = "overlay";
  overlay.url = "overlay.html";
  overlay.title = "Parlwise Brisel Overlay";
  overlay.size = {520, 190};
  overlay.resizable = false;
  overlay.focus = false;
  overlay.transparent = true;
  overlay.decorations = false;
  overlay.shadow = false;
  overlay.always_on_top = true;
  overlay.visible_on_all_workspaces = true;
  overlay.skip_taskbar = true;

  // The bar inherits the transparent, undecorated, always-on-top and taskbar-skipping settings;
  // only what differs is set below.
  WindowConfig bar = overlay;
  bar.label = "briselbar";
  bar.url = "briselbar.html";
  bar.title = "Parlwise Brisel Bar";
  bar.size = {136, 34};
  bar.focusable = false;
  bar.accept_first_mouse = true;

  // Centering, the overlay title bar style and the hidden title carry over from main.
  WindowConfig scratchpad = main;
  scratchpad.label = "scratchpad";
  scratchpad.url = "scratchpad.html";
  scratchpad.title = "Scratchpad";
  scratchpad.size = {440, 520};
  scratchpad.min_size = LogicalSize{320, 280};
  scratchpad.always_on_top = true;

  return {main, overlay, bar, scratchpad};
}

std::string default_icon() {
  for (const auto& file : embedded::icon_files()) {
    if (file.name == "32x32.png") {
      return std::string(file.bytes);
    }
  }
  // Without a matching file the icon is empty rather than an error.
  return {};
}

}  // namespace

TitleBarStyle parse_title_bar_style(std::string_view text) {
  // ASCII only: a locale's own case rules (Turkish dotless i) must not change the match.
  const std::string lower = support::ascii_lower(text);
  if (lower == "overlay") return TitleBarStyle::overlay;
  if (lower == "transparent") return TitleBarStyle::transparent;
  return TitleBarStyle::visible;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The first of either sign ends the core, so in "1.2.3+a-b" the dash belongs to the build
  // metadata and no pre-release is read.
  const auto dash = text.find_first_of("-+");
  const auto core = text.substr(0, dash);
  if (dash != std::string_view::npos && text[dash] == '-') {
    const auto plus = text.find('+', dash);
    // For "1.4.0-beta.2+7", dash is 5 and plus is 12, so 6 characters, "beta.2", are kept and the
    // metadata is dropped. Without a plus the count is huge and substr clamps it to the end.
    version.pre_release = std::string(text.substr(dash + 1, plus - dash - 1));
    if (version.pre_release.empty()) return std::nullopt;
  }
  unsigned* parts[] = {&version.major, &version.minor, &version.patch};
  std::size_t position = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto end = i < 2 ? core.find('.', position) : core.size();
    if (end == std::string_view::npos) return std::nullopt;
    const auto digits = core.substr(position, end - position);
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
    const auto [ptr, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), *parts[i]);
    // Catches numbers too large for unsigned as well as trailing characters that are not digits.
    if (error != std::errc{} || ptr != digits.data() + digits.size()) return std::nullopt;
    position = end + 1;
  }
  return version;
}

const WindowConfig* AppManifest::window(std::string_view label) const {
  const auto found = std::find_if(windows.begin(), windows.end(),
                                  [&](const WindowConfig& w) { return w.label == label; });
  // The pointer refers into the windows vector, so it is valid only while that vector lives
  // unchanged.
  return found == windows.end() ? nullptr : &*found;
}

AppManifest build_app_manifest(PageAssets assets) {
  const auto& build = support::build_settings;
  const auto semantic = parse_semantic_version(build.version);
  if (!semantic) {
    throw std::logic_error("the program's version is not a semantic version");
  }
  AppManifest manifest;
  manifest.product = {"Parlwise Brisel", std::string(build.version), *semantic,
                      "com.parlwise.brisel"};
  manifest.windows = window_table();
  manifest.updater.endpoints = {std::string(build.web_base_url) + "/download/latest.json"};
  manifest.updater.pubkey = std::string(build.update_pubkey);
  manifest.updater.windows_install_mode = "passive";
  manifest.package = {"Parlwise Brisel", std::string(build.version), "Norvane",
                      "Parlwise Brisel \u2014 hold a key, speak, and your words appear in any app",
                      "parlwise-brisel"};
  manifest.assets = std::make_unique<const PageAssets>(std::move(assets));
  manifest.access = AccessControl::app_windows();
  manifest.default_window_icon_png = default_icon();
  return manifest;
}

}  // namespace brisel::shell
