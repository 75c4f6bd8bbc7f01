#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/embedded_file.hpp"

namespace brisel::shell {

// One row of the page table: its absolute path ("/index.html", "/assets/main-….js") and its
// raw brotli stream.
struct AssetRow {
  std::string path;
  std::string_view compressed;
};

// The pages of the four windows, compiled in brotli-compressed. Lookups are exact and need no
// lock; every answer is a fresh buffer.
class PageAssets {
 public:
  // Rows from the embedded files: HTML shells live at the root, everything else under /assets/.
  explicit PageAssets(std::span<const support::EmbeddedFile> files);

  // The program's own page set.
  static PageAssets embedded();

  // The plain bytes at `path` (which must begin with "/"), or none when no row has exactly that
  // path or its stream is damaged.
  [[nodiscard]] std::optional<std::string> find_asset(std::string_view path) const;

  // Every row with its stored bytes, in table order.
  [[nodiscard]] std::span<const AssetRow> list_assets() const { return rows_; }

  // Hashes kept for a content security policy; the program sets none, so there are none.
  [[nodiscard]] std::vector<std::string> asset_script_hashes(std::string_view page_path) const;

 private:
  std::vector<AssetRow> rows_;  // sorted by path
};

// Decompresses a raw brotli stream; none when the stream is damaged or truncated.
std::optional<std::string> brotli_decompress(std::string_view compressed);

struct PageResponse {
  std::string body;
  std::string content_type;
};

// Answers a request path of the program's scheme: the path itself, then with ".html", then
// with "/index.html", then "/index.html"; none only when even that is missing.
std::optional<PageResponse> serve_page_request(const PageAssets& assets,
                                               std::string_view request_path);

// The content type from the file's signature, else from the extension of `path`.
std::string content_type_for(std::string_view path, std::string_view body);

// Percent-decoding of a URI path; none for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace brisel::shell
