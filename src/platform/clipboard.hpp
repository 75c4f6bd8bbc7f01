#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brisel::platform {

// An image on the clipboard, kept as the bytes of one of its formats so that it can be put
// back as it was.
struct ClipboardImage {
  std::string mime_type;  // "image/png", ...
  std::vector<std::uint8_t> bytes;
  bool operator==(const ClipboardImage&) const = default;
};

// What the clipboard holds that can be kept and put back: UTF-8 text or one image.
using ClipboardContent = std::variant<std::string, ClipboardImage>;

// The system clipboard. Errors are descriptions of the fault for the user. Every call may
// block briefly (it asks the owner of the clipboard); none is made on the main thread.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Fails when the clipboard cannot be used at all (no display, no connection).
  virtual std::expected<void, std::string> open() = 0;

  // The clipboard's text; none when it holds no text.
  virtual std::expected<std::optional<std::string>, std::string> read_text() = 0;
  virtual std::expected<std::optional<ClipboardImage>, std::string> read_image() = 0;

  // Makes the clipboard hold only this text (or image) from now on.
  virtual std::expected<void, std::string> write_text(const std::string& text) = 0;
  virtual std::expected<void, std::string> write_image(const ClipboardImage& image) = 0;

  // Makes the PRIMARY selection (what a middle click or Shift+Insert inserts) hold this text
  // too; the clipboard itself is left as it is.
  virtual std::expected<void, std::string> write_primary_text(const std::string& text) = 0;

  // Leaves the clipboard empty.
  virtual std::expected<void, std::string> clear() = 0;
};

}  // namespace brisel::platform
