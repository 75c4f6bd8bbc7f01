/*
 * Keeps two selections in memory, each as plain text and as full contents, and lets tests make
 * reads, writes or key chords fail. The two forms of a selection are kept in step by the writing
 * methods: writing text drops the contents, and writing contents derives the text again. A swap
 * reads what was held and then writes, handing the old contents back as a future, as a clipboard
 * that answers late would. Chords sent are recorded and passed to a callback that may change the
 * clipboard in reply.
 */
#include "fakes/text_platform.hpp"

#include <future>
#include <utility>

namespace brisel::test {
namespace {

platform::ClipboardError write_failure() {
  return {platform::ClipboardFault::refused, "write failed"};
}

}  // namespace

std::expected<void, platform::ClipboardError> FakeClipboard::open() {
  if (fail_open) {
    return std::unexpected(
        platform::ClipboardError{platform::ClipboardFault::unavailable, "no display"});
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> FakeClipboard::read_text(
    platform::Selection selection) {
  if (fail_read) {
    return std::unexpected(std::string("read failed"));
  }
  // Looks at the text form alone: contents that a test assigns directly are not searched for
  // UTF8_STRING.
  return selection == platform::Selection::primary ? primary : text;
}

std::expected<std::optional<platform::SelectionContents>, std::string> FakeClipboard::read_contents(
    platform::Selection selection, const platform::ReadLimits&) {
  if (fail_read) {
    return std::unexpected(std::string("read failed"));
  }
  const bool is_primary = selection == platform::Selection::primary;
  const auto& held_contents = is_primary ? primary_contents : contents;
  const auto& held_text = is_primary ? primary : text;
  // Full contents win over text, which is offered as a single UTF8_STRING target when there is
  // nothing else. The read limits are not applied, so large contents come back whole.
  if (held_contents) {
    return held_contents;
  }
  if (held_text) {
    return platform::SelectionContents{{{"UTF8_STRING", "UTF8_STRING", 8, *held_text}}};
  }
  return std::nullopt;
}

std::expected<platform::HeldBefore, platform::ClipboardError> FakeClipboard::swap_text(
    platform::Selection selection, const std::string& value, const platform::ReadLimits& limits) {
  // Checked before the read and the write, so a refusal changes neither the selection nor the
  // write count.
  if (refuse_swap) {
    return std::unexpected(*refuse_swap);
  }
  std::promise<platform::ReadContents> read;
  // The read has to come before the write, which replaces what is held. A failed read is stored in
  // the future as its result and does not stop the write.
  read.set_value(read_contents(selection, limits));
  auto written =
      selection == platform::Selection::primary ? write_primary_text(value) : write_text(value);
  if (!written) {
    return std::unexpected(written.error());
  }
  if (arriving) {
    // Handed out once: the exchange empties `arriving`, so the next swap returns its own read
    // again. The new text has been written by this point.
    return *std::exchange(arriving, std::nullopt);
  }
  return read.get_future().share();
}

std::expected<void, platform::ClipboardError> FakeClipboard::write_text(const std::string& value) {
  if (fail_write) {
    return std::unexpected(write_failure());
  }
  ++writes;
  text = value;
  // Without this reset read_contents() would go on returning the old contents in place of the new
  // text.
  contents.reset();
  return {};
}

std::expected<void, platform::ClipboardError> FakeClipboard::write_primary_text(
    const std::string& value) {
  if (fail_write) {
    return std::unexpected(write_failure());
  }
  // A write of primary text does not raise `writes`, whereas write_contents() does so for both
  // selections.
  primary = value;
  primary_contents.reset();
  return {};
}

std::expected<void, platform::ClipboardError> FakeClipboard::write_contents(
    platform::Selection selection, const platform::SelectionContents& value) {
  if (fail_write) {
    return std::unexpected(write_failure());
  }
  const bool is_primary = selection == platform::Selection::primary;
  auto& held_contents = is_primary ? primary_contents : contents;
  auto& held_text = is_primary ? primary : text;
  ++writes;
  held_contents = value;
  // The old text must not outlive the new contents: an image without UTF8_STRING leaves no text at
  // all. If several targets have that name, the last one gives the text.
  held_text.reset();
  for (const auto& target : value.targets) {
    if (target.name == "UTF8_STRING") {
      held_text = target.bytes;
    }
  }
  return {};
}

std::expected<void, platform::ClipboardError> FakeClipboard::restore_contents(
    platform::Selection selection, const platform::SelectionContents& value) {
  return write_contents(selection, value);
}

std::expected<void, platform::ClipboardError> FakeClipboard::clear() {
  // Empties the clipboard alone; the primary selection stays, and fail_write has no effect here.
  text.reset();
  contents.reset();
  return {};
}

std::expected<void, std::string> FakeKeystrokes::send_chord(const platform::KeyChord& chord,
                                                            std::chrono::milliseconds) {
  if (fail) {
    return std::unexpected(std::string("XTest missing"));
  }
  // Recorded before the callback runs, so the callback can count the chord it is answering. A
  // failing send does neither.
  sent.push_back(chord);
  if (on_chord) {
    on_chord(chord);
  }
  return {};
}

}  // namespace brisel::test
