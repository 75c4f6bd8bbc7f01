/*
 * Compares the pages embedded in the program with the files of the frontend build they came from,
 * then checks how requests are answered from them. A lookup by path is strict and yields nothing
 * on the slightest difference, while serving a request is lenient and falls back to other pages.
 * The content type is settled separately from the choice of the body.
 */
#include "shell/page_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "build_paths.hpp"
#include "support/files.hpp"

namespace brisel::shell {
namespace {

// Read from the build tree at run time, so it must come from the same build as the embedded copy,
// or the contents differ.
const std::filesystem::path dist = std::filesystem::path(BRISEL_BINARY_DIR) / "frontend" / "dist";

TEST(PageAssets, EveryBuiltFileIsFoundAndDecompressedWhole) {
  const auto assets = PageAssets::embedded();
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + std::filesystem::relative(entry.path(), dist).string();
    const auto found = assets.find_asset(path);
    ASSERT_TRUE(found.has_value()) << path;
    EXPECT_EQ(*found, support::read_file(entry.path()).value()) << path;
  }
  // The loop shows that each built file is embedded; equal counts then show that nothing else is.
  EXPECT_EQ(assets.list_assets().size(), files);
  EXPECT_TRUE(assets.find_asset("/index.html").has_value());
  EXPECT_TRUE(assets.asset_script_hashes("/index.html").empty());
}

TEST(PageAssets, APathDifferingInAnyByteIsNotFound) {
  const auto assets = PageAssets::embedded();
  for (const auto& row : assets.list_assets()) {
    for (std::size_t i = 0; i < row.path.size(); ++i) {
      std::string changed = row.path;
      // Flipping this bit swaps the case of a letter, as 'a' (0x61) to 'A' (0x41), and turns other
      // characters into different ones, so the test also catches a lookup that ignores case.
      changed[i] = static_cast<char>(changed[i] ^ 0x20);
      if (changed == row.path) continue;
      EXPECT_FALSE(assets.find_asset(changed).has_value()) << changed;
    }
    EXPECT_FALSE(assets.find_asset(row.path.substr(1)).has_value()) << "no leading slash";
    EXPECT_FALSE(assets.find_asset(row.path + " ").has_value());
  }
}

TEST(PageAssets, ADamagedStreamIsNotFound) {
  const support::EmbeddedFile files[] = {{"index.html", "\x1b\x03\x00garbage"},
                                         {"overlay.html", ""}};
  // Table names have no leading slash, but lookups do. Both names are therefore present, and only
  // the decompression can make these lookups fail.
  const PageAssets assets(files);
  EXPECT_FALSE(assets.find_asset("/index.html").has_value());
  EXPECT_FALSE(assets.find_asset("/overlay.html").has_value());
}

TEST(PageAssets, RequestsFallBackAsTheShellServesThem) {
  const auto assets = PageAssets::embedded();
  const auto index = assets.find_asset("/index.html").value();
  const auto overlay = assets.find_asset("/overlay.html").value();
  struct Case {
    std::string_view request;
    // A reference, so the page bodies above must outlive the cases.
    const std::string& body;
    std::string_view type;
  };
  // A path with no asset of its own is tried as a page name, so "/overlay" and "/overlay/" give
  // overlay.html, and percent escapes are decoded first. Whatever is still not found gets the
  // index page. The type follows the requested path and not the body sent: "/assets/missing.js"
  // gets the index page marked as text/javascript.
  const Case cases[] = {
      {"/", index, "text/html"},
      {"", index, "text/html"},
      {"/index.html", index, "text/html"},
      {"/overlay", overlay, "text/html"},
      {"/overlay/", overlay, "text/html"},
      {"/overlay%2Ehtml", overlay, "text/html"},
      {"/no-such-page", index, "text/html"},
      {"/assets/missing.js", index, "text/javascript"},
      {"/missing.css", index, "text/css"},
      {"/strange.unknownext", index, "text/html"},
  };
  for (const auto& c : cases) {
    const auto response = serve_page_request(assets, c.request);
    ASSERT_TRUE(response.has_value()) << c.request;
    EXPECT_EQ(response->body, c.body) << c.request;
    EXPECT_EQ(response->content_type, c.type) << c.request;
  }
  for (const auto& row : assets.list_assets()) {
    const auto response = serve_page_request(assets, row.path);
    const std::string_view type = row.path.ends_with(".js")    ? "text/javascript"
                                  : row.path.ends_with(".css") ? "text/css"
                                                               : "text/html";
    EXPECT_EQ(response->content_type, type) << row.path;
  }
}

TEST(PageAssets, ContentTypeFromSignatureBeforeExtension) {
  // The leading bytes win over the extension. Without a known signature the extension decides, in
  // either letter case, and with neither the type is text/html.
  EXPECT_EQ(content_type_for("/x.html", "\x89PNG\r\n\x1a\n...."), "image/png");
  EXPECT_EQ(content_type_for("/x.SVG", "<svg/>"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/x", "plain"), "text/html");
}

TEST(PageAssets, PercentDecoding) {
  // Hex digits count in either case. An escape that is cut short or has other characters makes the
  // whole result empty instead of being passed through.
  EXPECT_EQ(percent_decode("/a%20b%2f"), "/a b/");
  EXPECT_FALSE(percent_decode("/a%2").has_value());
  EXPECT_FALSE(percent_decode("/a%zz").has_value());
}

}  // namespace
}  // namespace brisel::shell
