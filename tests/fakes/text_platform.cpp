#include "fakes/text_platform.hpp"

namespace brisel::test {

std::expected<void, std::string> FakeClipboard::open() {
  if (fail_open) {
    return std::unexpected(std::string("no display"));
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> FakeClipboard::read_text() {
  if (fail_read) {
    return std::unexpected(std::string("read failed"));
  }
  return text;
}

std::expected<std::optional<platform::ClipboardImage>, std::string> FakeClipboard::read_image() {
  if (fail_read) {
    return std::unexpected(std::string("read failed"));
  }
  return image;
}

std::expected<void, std::string> FakeClipboard::write_text(const std::string& value) {
  if (fail_write) {
    return std::unexpected(std::string("write failed"));
  }
  ++writes;
  text = value;
  image.reset();
  return {};
}

std::expected<void, std::string> FakeClipboard::write_image(const platform::ClipboardImage& value) {
  if (fail_write) {
    return std::unexpected(std::string("write failed"));
  }
  ++writes;
  image = value;
  text.reset();
  return {};
}

std::expected<void, std::string> FakeClipboard::write_primary_text(const std::string& value) {
  if (fail_write) {
    return std::unexpected(std::string("write failed"));
  }
  primary = value;
  return {};
}

std::expected<void, std::string> FakeClipboard::clear() {
  text.reset();
  image.reset();
  return {};
}

std::expected<void, std::string> FakeKeystrokes::send_chord(const platform::KeyChord& chord,
                                                            std::chrono::milliseconds) {
  if (fail) {
    return std::unexpected(std::string("XTest missing"));
  }
  sent.push_back(chord);
  if (on_chord) {
    on_chord(chord);
  }
  return {};
}

}  // namespace brisel::test
