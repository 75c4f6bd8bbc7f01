/*
 * Pins down the fixed description of the program: its product data, windows, updater and package
 * names, as built around the embedded pages. Changing one of these values in the manifest means
 * changing it here too. The other tests cover the small rules beside it: parsing title bar styles
 * and versions, what a close request does to each window, and how the overlay's size follows from
 * its settings.
 */
#include "shell/manifest.hpp"

#include <gtest/gtest.h>

#include "shell/app_windows.hpp"
#include "shell/window_events.hpp"

namespace brisel::shell {
namespace {

TEST(Manifest, FourWindowsWithTheirAttributes) {
  const auto manifest = build_app_manifest(PageAssets::embedded());
  EXPECT_EQ(manifest.product.product_name, "Parlwise Brisel");
  EXPECT_EQ(manifest.product.version, "0.5.0");
  EXPECT_EQ(manifest.product.identifier, "com.parlwise.brisel");
  ASSERT_EQ(manifest.windows.size(), 4u);
  std::vector<std::string> labels;
  for (const auto& w : manifest.windows) {
    labels.push_back(w.label);
    // Windows are created at the start but hidden, so each one exists before anything asks to show
    // it.
    EXPECT_FALSE(w.visible) << w.label;
    EXPECT_TRUE(w.create) << w.label;
    // Window URLs carry no leading slash while asset paths do, hence the one added for the lookup.
    EXPECT_TRUE(manifest.assets->find_asset("/" + w.url).has_value()) << w.url;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "overlay", "briselbar", "scratchpad"}));

  // The lookup gives a pointer, null for an unknown label as checked below. The labels were
  // asserted above, so a missing window ends the test before it is dereferenced here.
  const auto& main = *manifest.window("main");
  EXPECT_EQ(main.size.width, 920);
  EXPECT_EQ(main.min_size->width, 760);
  EXPECT_TRUE(main.center && main.resizable && main.focus && !main.always_on_top);
  const auto& overlay = *manifest.window("overlay");
  EXPECT_EQ(overlay.size.height, 190);
  EXPECT_TRUE(overlay.transparent && overlay.always_on_top && overlay.visible_on_all_workspaces &&
              overlay.skip_taskbar && !overlay.focus && !overlay.resizable && !overlay.decorations);
  const auto& bar = *manifest.window("briselbar");
  EXPECT_EQ(bar.size.width, 136);
  EXPECT_TRUE(!bar.focusable && bar.accept_first_mouse);
  const auto& scratchpad = *manifest.window("scratchpad");
  EXPECT_EQ(scratchpad.min_size->height, 280);
  EXPECT_TRUE(scratchpad.always_on_top && scratchpad.hidden_title);
  EXPECT_EQ(manifest.window("other"), nullptr);

  ASSERT_EQ(manifest.updater.endpoints.size(), 1u);
  EXPECT_TRUE(manifest.updater.endpoints[0].ends_with("/download/latest.json"));
  EXPECT_EQ(manifest.updater.windows_install_mode, "passive");
  EXPECT_EQ(manifest.package.package_name, "parlwise-brisel");
  EXPECT_TRUE(manifest.default_window_icon_png.starts_with("\x89PNG"));
}

TEST(Manifest, TitleBarStylesAndVersions) {
  // Letter case is ignored, and an unknown style falls back to visible instead of failing.
  EXPECT_EQ(parse_title_bar_style("OVERLAY"), TitleBarStyle::overlay);
  EXPECT_EQ(parse_title_bar_style("transparent"), TitleBarStyle::transparent);
  EXPECT_EQ(parse_title_bar_style("fancy"), TitleBarStyle::visible);
  EXPECT_TRUE(parse_semantic_version("0.5.0").has_value());
  EXPECT_EQ(parse_semantic_version("1.2.3-beta.1")->pre_release, "beta.1");
  // In turn: nothing at all, too few numbers, too many, a leading zero, a part that is no number,
  // and a hyphen with no pre-release after it.
  for (const auto bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.x.3", "1.2.3-"}) {
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
  }
}

TEST(WindowEvents, ClosingMainOrScratchpadOnlyHidesThem) {
  EXPECT_EQ(on_window_event("main", WindowEvent::close_requested),
            WindowEventOutcome::hide_instead_of_close);
  EXPECT_EQ(on_window_event("scratchpad", WindowEvent::close_requested),
            WindowEventOutcome::hide_instead_of_close);
  EXPECT_EQ(on_window_event("overlay", WindowEvent::close_requested),
            WindowEventOutcome::default_handling);
  // Labels are compared exactly, so a capital letter makes this an unknown window that closes as
  // usual.
  EXPECT_EQ(on_window_event("Main", WindowEvent::close_requested),
            WindowEventOutcome::default_handling);
  EXPECT_EQ(on_window_event("main", WindowEvent::focused), WindowEventOutcome::default_handling);
}

TEST(OverlaySize, FollowsTheOverlaySettings) {
  EXPECT_EQ(overlay_logical_size(13, 3, true).width, 520);
  EXPECT_EQ(overlay_logical_size(13, 3, true).height, 201);  // ceil(18.2)=19, 19*3+144
  EXPECT_EQ(overlay_logical_size(10, 3, false).width, 480);
  // With the line factor behind the 18.2 above, 1.4, size 10 gives lines of 14. Three of them make
  // 42, which leaves 74 for the rest, against 144 when the last argument is true.
  EXPECT_EQ(overlay_logical_size(10, 3, false).height, 116);
  EXPECT_EQ(overlay_logical_size(30, 1, true).width, 820);
}

}  // namespace
}  // namespace brisel::shell
