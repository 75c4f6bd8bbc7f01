/*
 * Holds the compiled-in pages as a sorted table of compressed rows and answers page requests from
 * it. A request path is trimmed, percent-decoded and tried as a short list of candidate paths; the
 * first row found is decompressed into a new string and given a content type. The table is filled
 * and sorted in the constructor and only read afterwards, which is what lets lookups use binary
 * search. Failures travel as empty optionals, not as error texts.
 */
#include "shell/page_assets.hpp"

#include "support/unicode_text.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace brisel::shell {

namespace embedded {
std::span<const support::EmbeddedFile> page_files();
}  // namespace embedded

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "index.html" becomes "/index.html", while "main.js" becomes "/assets/main.js".
std::string row_path(std::string_view name) {
  return (ends_with(name, ".html") ? "/" : "/assets/") + std::string(name);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A magic given as a plain literal ends at its first zero byte, so a signature containing one
// needs an explicit length.
struct Signature {
  std::string_view magic;
  std::string_view type;
};

constexpr std::array signatures{
    Signature{"\x89PNG\r\n\x1a\n", "image/png"},
    Signature{"\xff\xd8\xff", "image/jpeg"},
    Signature{"GIF87a", "image/gif"},
    Signature{"GIF89a", "image/gif"},
    Signature{"wOFF", "font/woff"},
    Signature{"wOF2", "font/woff2"},
    Signature{"%PDF-", "application/pdf"},
};

// Extensions are written in lower case with their dot, since the lookup compares them with a
// lowered suffix that includes it.
struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array extension_types{
    ExtensionType{".html", "text/html"},
    ExtensionType{".htm", "text/html"},
    ExtensionType{".js", "text/javascript"},
    ExtensionType{".mjs", "text/javascript"},
    ExtensionType{".css", "text/css"},
    ExtensionType{".json", "application/json"},
    ExtensionType{".svg", "image/svg+xml"},
    ExtensionType{".png", "image/png"},
    ExtensionType{".jpg", "image/jpeg"},
    ExtensionType{".jpeg", "image/jpeg"},
    ExtensionType{".gif", "image/gif"},
    ExtensionType{".webp", "image/webp"},
    ExtensionType{".ico", "image/vnd.microsoft.icon"},
    ExtensionType{".woff", "font/woff"},
    ExtensionType{".woff2", "font/woff2"},
    ExtensionType{".ttf", "font/ttf"},
    ExtensionType{".txt", "text/plain"},
    ExtensionType{".wasm", "application/wasm"},
    ExtensionType{".mp3", "audio/mpeg"},
    ExtensionType{".wav", "audio/wav"},
};

}  // namespace

PageAssets::PageAssets(std::span<const support::EmbeddedFile> files) {
  rows_.reserve(files.size());
  for (const auto& file : files) {
    // The row stores a view of the compressed bytes, not a copy, so the embedded data must outlive
    // the table.
    rows_.push_back({row_path(file.name), file.bytes});
  }
  // find_asset's binary search relies on this order and on the same comparison of paths.
  std::sort(rows_.begin(), rows_.end(),
            [](const AssetRow& a, const AssetRow& b) { return a.path < b.path; });
}

PageAssets PageAssets::embedded() { return PageAssets(embedded::page_files()); }

std::optional<std::string> PageAssets::find_asset(std::string_view path) const {
  const auto row =
      std::lower_bound(rows_.begin(), rows_.end(), path,
                       [](const AssetRow& r, std::string_view p) { return r.path < p; });
  if (row == rows_.end() || row->path != path) {
    return std::nullopt;
  }
  return brotli_decompress(row->compressed);
}

std::vector<std::string> PageAssets::asset_script_hashes(std::string_view) const { return {}; }

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  // The unique_ptr destroys the decoder on every return path below.
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) {
    return std::nullopt;
  }
  std::string out;
  // The minimum of 64 keeps the size above zero even for empty input, so that doubling it always
  // makes room.
  out.resize(std::max<std::size_t>(compressed.size(), 64));
  auto next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t available_in = compressed.size();
  std::size_t written = 0;
  for (;;) {
    // Computed anew on each pass because growing the string may move its buffer. With 100 bytes
    // written and the size doubled to 200, decoding goes on at offset 100 with 100 bytes free.
    auto next_out = reinterpret_cast<std::uint8_t*>(out.data() + written);
    std::size_t available_out = out.size() - written;
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) {
        return std::nullopt;  // bytes after the end of the stream
      }
      out.resize(written);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // an error, or a stream that ends too early
  }
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: in "a%4" the escape starts at 1, and 1 + 2 reaches the
    // size 3, so it is refused.
    if (i + 2 >= text.size()) {
      return std::nullopt;
    }
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    // "%41" gives 4 * 16 + 1 = 65, the letter "A". A plus sign is not an escape here and stays as
    // it is.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string content_type_for(std::string_view path, std::string_view body) {
  // The content outranks the name: a PNG body is served as image/png whatever its path says.
  for (const auto& signature : signatures) {
    if (body.starts_with(signature.magic)) {
      return std::string(signature.type);
    }
  }
  const auto slash = path.rfind('/');
  // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension and falls
  // through to text/html.
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string extension = support::ascii_lower(name.substr(dot));
    for (const auto& entry : extension_types) {
      if (entry.extension == extension) {
        return std::string(entry.type);
      }
    }
  }
  return "text/html";
}

std::optional<PageResponse> serve_page_request(const PageAssets& assets,
                                               std::string_view request_path) {
  // Drops a single trailing slash before decoding, so "/overlay/" is looked up like "/overlay",
  // and "/" becomes empty and then index.html.
  if (request_path.ends_with('/')) {
    request_path.remove_suffix(1);
  }
  auto decoded = percent_decode(request_path);
  // A malformed escape does not fail the request; the undecoded text is looked up instead.
  std::string path = decoded.value_or(std::string(request_path));
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // The leading slash was removed above if present, so paths with and without one give the same
  // base.
  const std::string base = "/" + path;
  for (const std::string& candidate :
       {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
    if (auto body = assets.find_asset(candidate)) {
      // The type must be worked out before the body is moved into the response.
      auto type = content_type_for(base, *body);
      return PageResponse{std::move(*body), std::move(type)};
    }
  }
  return std::nullopt;
}

}  // namespace brisel::shell
